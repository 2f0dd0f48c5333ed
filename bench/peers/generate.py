#!/usr/bin/env python3
"""Writes the two peer installers' sources for the product's payload: an NSIS script and a WiX
source, from the payload list, the layout list and the product identity header, so that they
install what the setup program installs: the same files at the same 23 paths, the two shortcuts
and the uninstall entry.

  generate.py <payload.list> <layout.list> <languages.list> <product_identity.h> <version x.y.z>
              <payload folder> <output folder>

A file with a variant in each interface language is carried in every variant, and the one of the
user's language is installed (the fallback language's otherwise), as the setup program does.
"""
import os
import re
import sys
import uuid


def list_rows(path, columns):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                words = line.split()
                if len(words) < columns:
                    sys.exit(f"{path}: a row needs {columns} words: {line}")
                rows.append(words)
    return rows


def identity(header):
    text = open(header, encoding="utf-8").read()

    def define(name):
        m = re.search(r'#define\s+' + name + r'\s+L"([^"]*)"', text)
        if not m:
            sys.exit(f"{header}: no {name}")
        return m.group(1)

    m = re.search(r'kMakerWebAddress\[\]\s*=\s*L"([^"]*)"', text)
    if not m:
        sys.exit(f"{header}: no kMakerWebAddress")
    return {
        "vendor": define("QUILLON_VENDOR_WORD"),
        "code": define("QUILLON_PRODUCT_CODE"),
        "name": define("QUILLON_VERSION_PRODUCT_NAME"),
        "company": define("QUILLON_COMPANY_NAME"),
        "web": m.group(1),
    }


def installed_paths(payload, layout):
    """(relative install path, source file name) for every installed file, in install order."""
    root = [row[1] for row in payload]
    moved = set()
    placed = []
    for folder, name, how in layout:
        if name not in root:
            sys.exit(f"layout.list: {name} is not a payload file")
        placed.append((folder + "\\" + name, name))
        if how == "moved":
            moved.add(name)
        elif how != "copied":
            sys.exit(f"layout.list: root copy of {name} is \"{how}\"")
    return [(name, name) for name in root if name not in moved] + placed


def folders_of(paths):
    out = []
    for rel, _ in paths:
        parts = rel.split("\\")[:-1]
        for i in range(1, len(parts) + 1):
            f = "\\".join(parts[:i])
            if f not in out:
                out.append(f)
    return out


# NSIS's names of the interface languages of res/languages.list.
NSIS_LANGUAGES = {"1033": "English", "1041": "Japanese"}


def nsis(ident, version, paths, sources, license_file, roles, out):
    title = f"{ident['name']} Ver.{version}"
    key = f"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{ident['vendor']}_{ident['code']}Ver.{version}"
    app = roles["application"]
    uninst = roles["uninstaller"]
    major, minor = version.split(".")[0:2]
    q = lambda s: s.replace("$", "$$").replace('"', '$\\"')
    lines = [
        "; Generated from payload.list and layout.list: the product's payload as an NSIS installer.",
        "Unicode true",
        "SetCompressor /SOLID lzma",
        "RequestExecutionLevel admin",
        f'Name "{q(title)}"',
        f'Caption "{q(title)}"',
        f'OutFile "{q(out)}"',
        f'InstallDir "$PROGRAMFILES\\{ident["vendor"]}\\{ident["code"]}_Ver.{version}"',
        "ShowInstDetails nevershow",
        '!include "MUI2.nsh"',
        '!include "LogicLib.nsh"',
        "!insertmacro MUI_PAGE_WELCOME",
        '!insertmacro MUI_PAGE_LICENSE "$(license)"',
        "!insertmacro MUI_PAGE_DIRECTORY",
        "!insertmacro MUI_PAGE_INSTFILES",
        "!insertmacro MUI_PAGE_FINISH",
        "!insertmacro MUI_UNPAGE_CONFIRM",
        "!insertmacro MUI_UNPAGE_INSTFILES",
    ]
    # The fallback language first, so that it is the one a user of another language gets.
    for language, path in license_file:
        lines.append(f'!insertmacro MUI_LANGUAGE "{NSIS_LANGUAGES[language]}"')
    for language, path in license_file:
        lines.append(f'LicenseLangString license {language} "{q(path)}"')
    lines += [
        "",
        'Section "Install"',
    ]
    current = None
    for rel, name in paths:
        folder = "\\".join(rel.split("\\")[:-1])
        if name == uninst and folder == "":
            continue  # the uninstaller this installer writes itself, at the same path
        if folder != current:
            lines.append(f'  SetOutPath "$INSTDIR{chr(92) + folder if folder else ""}"')
            current = folder
        variants = sources[name]
        if len(variants) == 1:
            lines.append(f'  File "/oname={q(name)}" "{q(variants[0][1])}"')
            continue
        for n, (language, path) in enumerate(variants[1:] + variants[:1]):
            if n == 0:
                lines.append(f"  ${{If}} $LANGUAGE == {language}")
            elif n < len(variants) - 1:
                lines.append(f"  ${{ElseIf}} $LANGUAGE == {language}")
            else:
                lines.append("  ${Else}")
            lines.append(f'    File "/oname={q(name)}" "{q(path)}"')
        lines.append("  ${EndIf}")
    lines += [
        f'  WriteUninstaller "$INSTDIR\\{uninst}"',
        '  SetOutPath "$INSTDIR"',
        f'  CreateShortcut "$SMPROGRAMS\\{q(title)}.lnk" "$INSTDIR\\{app}"',
        f'  CreateShortcut "$DESKTOP\\{q(title)}.lnk" "$INSTDIR\\{app}"',
    ]
    # Each value's text as NSIS reads it: literals quoted by q, the rest built from variables.
    values = [
        ("Str", "DisplayName", q(title)),
        ("Str", "UninstallString", f'$\\"$INSTDIR\\{uninst}$\\"'),
        ("Str", "InstallLocation", "$INSTDIR"),
        ("Str", "DisplayVersion", q(f"Ver.{version}")),
        ("Str", "Publisher", q(ident["company"])),
        ("Str", "DisplayIcon", f"$INSTDIR\\{app}"),
        ("Str", "HelpLink", q(ident["web"])),
        ("Str", "URLInfoAbout", q(ident["web"])),
        ("Str", "URLUpdateInfo", q(ident["web"])),
        ("DWORD", "NoModify", "1"),
        ("DWORD", "NoRepair", "1"),
        ("DWORD", "EstimatedSize", str(estimated_kib(paths, sources))),
        ("DWORD", "MajorVersion", major),
        ("DWORD", "MinorVersion", minor),
        ("Str", "QuietUninstallString", f'$\\"$INSTDIR\\{uninst}$\\" /S'),
        ("DWORD", "VersionMajor", major),
        ("DWORD", "VersionMinor", minor),
    ]
    for kind, name, text in values:
        lines.append(f'  WriteReg{kind} HKLM "{key}" "{name}" "{text}"')
    lines.append("SectionEnd")
    lines += ["", 'Section "Uninstall"']
    for rel, _ in reversed(paths):
        lines.append(f'  Delete "$INSTDIR\\{rel}"')
    for folder in reversed(folders_of(paths)):
        lines.append(f'  RMDir "$INSTDIR\\{folder}"')
    lines += [
        '  RMDir "$INSTDIR"',
        f'  RMDir "$PROGRAMFILES\\{ident["vendor"]}"',
        f'  Delete "$SMPROGRAMS\\{q(title)}.lnk"',
        f'  Delete "$DESKTOP\\{q(title)}.lnk"',
        f'  DeleteRegKey HKLM "{key}"',
        "SectionEnd",
    ]
    return "\n".join(lines) + "\n"


def estimated_kib(paths, sources):
    return (sum(os.path.getsize(sources[name][0][1]) for _, name in paths) + 1023) // 1024


def xml(s):
    return s.replace("&", "&amp;").replace("<", "&lt;").replace('"', "&quot;").replace(">", "&gt;")


def wix(ident, version, paths, sources, roles, out_dir):
    title = f"{ident['name']} Ver.{version}"
    ns = uuid.uuid5(uuid.NAMESPACE_URL, ident["web"] + ident["code"])
    guid = lambda what: str(uuid.uuid5(ns, what + version)).upper()
    app = roles["application"]
    # wixl takes its sources relative to the folder it runs in: the output folder.
    sources = {name: [(language, os.path.relpath(path, out_dir)) for language, path in variants]
               for name, variants in sources.items()}
    out = [
        '<?xml version="1.0" encoding="utf-8"?>',
        "<!-- Generated from payload.list and layout.list: the product's payload as a Windows Installer package. -->",
        '<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">',
        f'  <Product Id="{guid("product")}" UpgradeCode="{guid("upgrade")}" Name="{xml(title)}" Language="1033"'
        f' Version="{version}" Manufacturer="{xml(ident["company"])}">',
        f'    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine" Description="{xml(title)}"/>',
        '    <Media Id="1" Cabinet="payload.cab" EmbedCab="yes"/>',
        f'    <Property Id="ARPHELPLINK" Value="{xml(ident["web"])}"/>',
        f'    <Property Id="ARPURLINFOABOUT" Value="{xml(ident["web"])}"/>',
        f'    <Property Id="ARPURLUPDATEINFO" Value="{xml(ident["web"])}"/>',
        '    <Property Id="ARPNOMODIFY" Value="1"/>',
        '    <Property Id="ARPNOREPAIR" Value="1"/>',
        f'    <Icon Id="application.exe" SourceFile="{xml(sources[app][0][1])}"/>',
        '    <Property Id="ARPPRODUCTICON" Value="application.exe"/>',
        '    <Directory Id="TARGETDIR" Name="SourceDir">',
        '      <Directory Id="ProgramFilesFolder">',
        f'        <Directory Id="VendorFolder" Name="{xml(ident["vendor"])}">',
        f'          <Directory Id="INSTALLDIR" Name="{xml(ident["code"])}_Ver.{version}">',
    ]
    components = []
    other_components = []

    def files_in(folder, depth):
        pad = "  " * depth
        for i, (rel, name) in enumerate(paths):
            if "\\".join(rel.split("\\")[:-1]) != folder:
                continue
            variants = sources[name]
            others = [language for language, _ in variants[1:]]
            for language, path in variants:
                cid = f"c{i}_{language}" if len(variants) > 1 else f"c{i}"
                (other_components if language in others else components).append(cid)
                out.append(f'{pad}<Component Id="{cid}" Guid="{guid("component " + rel + " " + language)}">')
                fid = f"f{i}_{language}" if len(variants) > 1 else f"f{i}"
                out.append(f'{pad}  <File Id="{fid}" Name="{xml(name)}" Source="{xml(path)}" KeyPath="yes"/>')
                out.append(f"{pad}</Component>")
        for j, sub in enumerate(folders_of(paths)):
            parent = "\\".join(sub.split("\\")[:-1])
            if parent == folder:
                out.append(f'{pad}<Directory Id="d{j}" Name="{xml(sub.split(chr(92))[-1])}">')
                files_in(sub, depth + 1)
                out.append(f"{pad}</Directory>")

    files_in("", 6)
    out += [
        "          </Directory>",
        "        </Directory>",
        "      </Directory>",
        '      <Directory Id="ProgramMenuFolder"/>',
        '      <Directory Id="DesktopFolder"/>',
        "    </Directory>",
        '    <DirectoryRef Id="INSTALLDIR">',
        f'      <Component Id="shortcuts" Guid="{guid("shortcuts")}">',
        f'        <Shortcut Id="menu" Directory="ProgramMenuFolder" Name="{xml(title)}.lnk"'
        f' Target="[INSTALLDIR]{xml(app)}" WorkingDirectory="INSTALLDIR"/>',
        f'        <Shortcut Id="desktop" Directory="DesktopFolder" Name="{xml(title)}.lnk"'
        f' Target="[INSTALLDIR]{xml(app)}" WorkingDirectory="INSTALLDIR"/>',
        f'        <RegistryValue Root="HKLM" Key="Software\\{xml(ident["vendor"])}\\{xml(ident["code"])}Ver.{version}"'
        ' Name="shortcuts" Type="integer" Value="1" KeyPath="yes"/>',
        "      </Component>",
        "    </DirectoryRef>",
        '    <Feature Id="everything" Level="1">',
    ]
    out += [f'      <ComponentRef Id="{c}"/>' for c in components + ["shortcuts"]]
    out.append("    </Feature>")
    # The other languages' variants, carried as the setup program carries them; the feature is
    # off and never installed (wixl authors no component conditions to pick one by language).
    out.append('    <Feature Id="other_languages" Level="0">')
    out += [f'      <ComponentRef Id="{c}"/>' for c in other_components]
    out += ["    </Feature>", "  </Product>", "</Wix>"]
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 8:
        sys.exit(__doc__)
    payload_list, layout_list, languages_list, header, version, payload_dir, out_dir = sys.argv[1:]
    payload = list_rows(payload_list, 5)
    # (identifier, folder), the fallback language first.
    table = list_rows(languages_list, 5)
    languages = [(r[0], r[3]) for r in table if r[4] == "fallback"] + [(r[0], r[3]) for r in table if r[4] != "fallback"]
    layout = list_rows(layout_list, 3)
    ident = identity(header)
    roles = {row[3]: row[1] for row in payload if row[3] != "-"}
    sources = {}
    for row in payload:
        if "," in row[2]:
            variants = [(language, os.path.join(payload_dir, folder, row[1])) for language, folder in languages]
        else:
            variants = [(languages[0][0], os.path.join(payload_dir, row[1]))]
        for _, path in variants:
            if not os.path.isfile(path):
                sys.exit(f"no payload file {path}")
        sources[row[1]] = [(language, os.path.abspath(path)) for language, path in variants]
    paths = installed_paths(payload, layout)
    license_file = sources.get("License.rtf") or sys.exit("no License.rtf in the payload")
    os.makedirs(out_dir, exist_ok=True)
    exe = os.path.abspath(os.path.join(out_dir, "Lockmere_NSIS.exe"))
    for name, text in (("lockmere.nsi", nsis(ident, version, paths, sources, license_file, roles, exe)),
                       ("lockmere.wxs", wix(ident, version, paths, sources, roles, out_dir))):
        target = os.path.join(out_dir, name)
        old = open(target, encoding="utf-8").read() if os.path.exists(target) else None
        if old != text:
            with open(target, "w", encoding="utf-8") as f:
                f.write(text)
    print(f"{len(paths)} installed paths")


if __name__ == "__main__":
    main()
