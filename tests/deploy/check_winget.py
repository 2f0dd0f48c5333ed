#!/usr/bin/env python3
"""The winget manifests of docs/deploy: each valid against winget's own schema (kept beside this
script), all of one package and version, saying what the programs do, with what winget-pkgs'
review asks of a package, and with the return codes of the README's exit-code table."""
import json
import os
import re
import sys

import jsonschema
import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMAS = os.path.join(HERE, "schemas")
SINGLE_KINDS = ("version", "installer", "defaultLocale")

# The product's string tables name their languages so; winget names them so.
# winget locales of the interface languages of res/languages.list, by language identifier.
WINGET_LOCALES = {"1033": "en-US", "1041": "ja-JP"}

# What each meaning of the README's exit-code table is to winget: exactly one rule must match a
# row's meaning, so that a new or reworded row cannot slip through with a guessed response.
RESPONSE_RULES = [
    (r"\bcancelled\b", "cancelledByUser"),
    (r"\bin progress\b", "installInProgress"),
    (r"`/log` file", "invalidParameter"),  # the log named on winget's command line is unusable
    (r"\bcommand line\b", "invalidParameter"),
    (r"\brestart\b", "rebootRequiredToFinish"),
    (r"\bfailed\b", "contactSupport"),
]
REBOOT_RESPONSES = {"rebootRequiredToFinish", "rebootRequiredForInstall", "rebootInitiated"}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL " + what)


def load_schema(kind):
    with open(os.path.join(SCHEMAS, "manifest.%s.1.6.0.json" % kind), encoding="utf-8") as f:
        return json.load(f)


def unknown_fields(document, kind):
    """Fields that the schema does not name: it lets them pass, winget's validation does not."""
    schema = load_schema(kind)
    unknown = sorted(set(document) - set(schema["properties"]))
    if kind == "installer":
        known = set(schema["definitions"]["Installer"]["properties"])
        for entry in document.get("Installers") or []:
            unknown += sorted(set(entry) - known)
    return unknown


def schema_errors(document, kind):
    schema = load_schema(kind)
    # Formats (the release date) are only checked when a format checker is given.
    validator = jsonschema.Draft7Validator(schema, format_checker=jsonschema.FormatChecker())
    return sorted(validator.iter_errors(document), key=lambda e: list(e.path))


def read(source_dir, *parts):
    with open(os.path.join(source_dir, *parts), encoding="utf-8") as f:
        return f.read()


def wide_macros(text, wanted):
    """The identity header's text macros named in wanted, with their concatenations of other
    one-line text macros resolved."""
    bodies = dict(re.findall(r"^#define (QUILLON_\w+) (L\".*)$", text, re.M))
    values = {}

    def value(name):
        if name not in values:
            parts = re.findall(r'L"([^"]*)"|(QUILLON_\w+)', bodies[name])
            values[name] = "".join(literal or value(macro) for literal, macro in parts)
        return values[name]

    return {name: value(name) for name in wanted}


def identity(source_dir, version_header):
    """The uninstall key name, version label, version number, maker, copyright and the maker's
    web address, as the product's identity header makes them from the version's numbers that the
    build wrote."""
    text = read(source_dir, "src", "identity", "product_identity.h")
    with open(version_header, encoding="utf-8") as f:
        version_text = f.read()
    words = wide_macros(text, ["QUILLON_VENDOR_WORD", "QUILLON_PRODUCT_CODE", "QUILLON_COMPANY_NAME",
                               "QUILLON_COPYRIGHT"])
    numbers = dict(re.findall(r"#define (QUILLON_VERSION_(?:MAJOR|MINOR|PATCH)) (\d+)", version_text))
    number = "%s.%s.%s" % (numbers["QUILLON_VERSION_MAJOR"], numbers["QUILLON_VERSION_MINOR"],
                           numbers["QUILLON_VERSION_PATCH"])
    label = "Ver." + number
    web = re.search(r'kMakerWebAddress\[\] = L"([^"]*)"', text).group(1)
    return {
        "key_name": words["QUILLON_VENDOR_WORD"] + "_" + words["QUILLON_PRODUCT_CODE"] + label,
        "label": label,
        "number": number,
        "company": words["QUILLON_COMPANY_NAME"],
        "copyright": words["QUILLON_COPYRIGHT"],
        "web": web,
    }


def product_names(source_dir):
    """The product name of each interface language's string table, by winget locale."""
    names = {}
    for line in read(source_dir, "res", "languages.list").splitlines():
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        language_id, tag = words[0], words[1]
        locale = WINGET_LOCALES.get(language_id, language_id)
        for row in read(source_dir, "res", "lang", tag, "strings.rc").splitlines():
            m = re.match(r'\s*IDS_PRODUCT_NAME\s+"([^"]*)"', row)
            if m:
                names[locale] = m.group(1)
    return names


def exit_code_table(readme):
    """The rows of the README's exit-code table: (code, meaning, what deployment tools make of it)."""
    lines = readme.splitlines()
    start = next(i for i, line in enumerate(lines) if line.startswith("| Exit code |"))
    rows = []
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        rows.append((int(cells[0]), cells[1], cells[2]))
    return rows


def returned_codes(source_dir, folder):
    """The exit codes that the sources under folder name (the setup program's under src, the
    uninstaller's under payload/uninst), by their names in exit_codes.h."""
    values = {name: int(v) for name, v in
              re.findall(r"\b(kExit\w+) = (\d+)", read(source_dir, "src", "base", "exit_codes.h"))}
    used = set()
    for root, _, files in os.walk(os.path.join(source_dir, folder)):
        for name in files:
            if name.endswith((".cpp", ".h")) and name != "exit_codes.h":
                with open(os.path.join(root, name), encoding="utf-8") as f:
                    used |= set(re.findall(r"\bkExit\w+\b", f.read()))
    return {values[name] for name in used if name in values}


def return_code_problems(mapped, rows, setup_codes, uninstaller_codes):
    """What is wrong between the manifest's ExpectedReturnCodes (code -> response) and the
    README's table: every code the setup program returns besides 0 is mapped as its meaning
    says, nothing else is, and every code either program returns is in the table."""
    problems = []
    table = {code: (meaning, tools) for code, meaning, tools in rows}
    for code in sorted((setup_codes | uninstaller_codes) - set(table)):
        problems.append("%d is returned but missing from the README's table" % code)
    for code in sorted(set(table) - setup_codes - uninstaller_codes - {0}):
        problems.append("%d is in the README's table but neither program returns it" % code)
    for code, (meaning, tools) in sorted(table.items()):
        if code == 0:
            if tools != "success":
                problems.append("0 is success for deployment tools, not %r" % tools)
            continue
        responses = [response for rule, response in RESPONSE_RULES if re.search(rule, meaning)]
        if len(responses) != 1:
            problems.append("%d: %d rules match its meaning %r" % (code, len(responses), meaning))
            continue
        response = responses[0]
        if (tools == "retry") != (response == "installInProgress"):
            problems.append("%d: %r for deployment tools but %s for winget" % (code, tools, response))
        if ("reboot" in tools) != (response in REBOOT_RESPONSES):
            problems.append("%d: %r for deployment tools but %s for winget" % (code, tools, response))
        if code in setup_codes and mapped.get(code) != response:
            problems.append("%d (%s) is mapped to %r, not %s" % (code, meaning, mapped.get(code), response))
        if code not in setup_codes and code in mapped:
            problems.append("%d is mapped but the setup program never returns it" % code)
    for code in sorted(set(mapped) - set(table)):
        problems.append("%d is mapped but not in the README's table" % code)
    return problems


def locale_problems(name, document, ident, names, default):
    """What winget-pkgs' review asks of a locale manifest that this one lacks."""
    problems = []
    locale = document["PackageLocale"]
    wanted = ["Publisher", "PublisherUrl", "PublisherSupportUrl", "Author", "PackageName", "License",
              "LicenseUrl", "Copyright", "ShortDescription", "Description", "Tags"]
    if default:
        wanted.append("Moniker")
    for field in wanted:
        if not document.get(field):
            problems.append("%s: %s is missing" % (name, field))
    if problems:
        return problems
    if document["PackageName"] != names.get(locale):
        problems.append("%s: PackageName %r is not the %s string table's %r"
                        % (name, document["PackageName"], locale, names.get(locale)))
    for field in ("Publisher", "Author"):
        if document[field] != ident["company"]:
            problems.append("%s: %s is the maker %r" % (name, field, ident["company"]))
    if document["Copyright"] != ident["copyright"]:
        problems.append("%s: Copyright is the version resource's %r" % (name, ident["copyright"]))
    if document["PublisherUrl"] != ident["web"]:
        problems.append("%s: PublisherUrl is the maker's web address %s" % (name, ident["web"]))
    for field in ("PublisherSupportUrl", "LicenseUrl"):
        if not document[field].startswith(ident["web"]) or document[field] == ident["web"]:
            problems.append("%s: %s is a page of the maker's site %s" % (name, field, ident["web"]))
    for tag in document["Tags"]:
        if tag != tag.lower() or re.search(r"\s", tag):
            problems.append("%s: tag %r is written in lower case with hyphens, not blanks" % (name, tag))
    if default and (document["Moniker"] != document["Moniker"].lower() or " " in document["Moniker"]):
        problems.append("%s: the moniker %r is one lower-case word" % (name, document["Moniker"]))
    texts = document["ShortDescription"] + document["Description"]
    japanese = re.search(r"[\u3040-\u30ff]", texts) is not None
    if locale.startswith("ja") != japanese:
        problems.append("%s: the descriptions are written in the locale's language" % name)
    return problems


def main():
    source_dir, manifest_dir, version_header = sys.argv[1], sys.argv[2], sys.argv[3]
    ident = identity(source_dir, version_header)
    names = product_names(source_dir)
    check(sorted(names) == ["en-US", "ja-JP"], "the string tables' languages: %s" % sorted(names))

    files = sorted(os.listdir(manifest_dir))
    expected_files = sorted(["VELTO.Lockmere.yaml", "VELTO.Lockmere.installer.yaml"] +
                            ["VELTO.Lockmere.locale.%s.yaml" % locale for locale in names])
    check(files == expected_files, "the folder holds a version, an installer and one locale manifest "
          "for each language of the product, and nothing else: %s" % files)
    docs = {}
    locales = {}
    for name in files:
        with open(os.path.join(manifest_dir, name), encoding="utf-8") as f:
            document = yaml.safe_load(f)
        kind = document.get("ManifestType")
        check(kind in SINGLE_KINDS or kind == "locale",
              "%s: a manifest type of the multi-file set, not %r" % (name, kind))
        if kind not in SINGLE_KINDS and kind != "locale":
            continue
        for error in schema_errors(document, kind):
            check(False, "%s: %s at %s" % (name, error.message, "/".join(str(p) for p in error.path)))
        check(unknown_fields(document, kind) == [],
              "%s: fields the %s schema does not know: %s" % (name, kind, unknown_fields(document, kind)))
        if kind == "locale":
            locales[name] = document
        else:
            check(kind not in docs, "%s: one %s manifest only" % (name, kind))
            docs[kind] = (name, document)
        if kind in ("defaultLocale", "locale"):
            check(name == "VELTO.Lockmere.locale.%s.yaml" % document.get("PackageLocale"),
                  "%s is named after its locale" % name)
    check(sorted(docs) == sorted(SINGLE_KINDS), "one manifest of each type: %s" % sorted(docs))
    if failures:
        return 1

    version, installer, default = docs["version"][1], docs["installer"][1], docs["defaultLocale"][1]
    every = list(docs.values()) + list(locales.items())
    for name, document in every:
        check(document["PackageIdentifier"] == "VELTO.Lockmere", name + ": the package identifier")
        check(document["PackageVersion"] == ident["number"],
              name + ": the package version is the product's " + ident["number"])
        check(document["ManifestVersion"] == "1.6.0", name + ": ManifestVersion 1.6.0")
    check(version["DefaultLocale"] == default["PackageLocale"], "the default locale is the locale manifest's")
    check(default["PackageLocale"] == "en-US", "the default locale is en-US")

    # What the package is, in each language.
    for name, document in [docs["defaultLocale"]] + list(locales.items()):
        for problem in locale_problems(name, document, ident, names, document is default):
            check(False, problem)

    # How it installs.
    check(installer["InstallerSwitches"] == {"Silent": "/quiet", "SilentWithProgress": "/passive",
                                             "Log": '/log "<LOGPATH>"'},
          "the switches are the setup program's: %s" % installer["InstallerSwitches"])
    check("InstallLocation" not in installer["InstallerSwitches"], "no InstallLocation: the folder is fixed")
    check(installer.get("MinimumOSVersion") == "10.0.0.0", "MinimumOSVersion 10.0.0.0")
    check(installer.get("UpgradeBehavior") == "uninstallPrevious",
          "UpgradeBehavior uninstallPrevious: versions install side by side, so an upgrade that only "
          "installs would leave the earlier one listed: %r" % installer.get("UpgradeBehavior"))
    entries = installer["Installers"]
    for entry in entries:
        check(entry.get("ReleaseDate", installer.get("ReleaseDate")) is not None,
              "every installer has a ReleaseDate")
    installer_locales = sorted(entry.get("InstallerLocale", installer.get("InstallerLocale"))
                               or "" for entry in entries)
    check(installer_locales == sorted(names),
          "the one bilingual program is listed for each language it speaks: %s" % installer_locales)
    bare = [{k: v for k, v in entry.items() if k != "InstallerLocale"} for entry in entries]
    check(all(b == bare[0] for b in bare), "the installers differ only in InstallerLocale")
    for entry in entries:
        digest = entry["InstallerSha256"]
        check(isinstance(digest, str) and re.fullmatch(r"[0-9A-Fa-f]{64}", digest) is not None,
              "InstallerSha256 is a text of 64 hexadecimal digits: %r" % (digest,))
        check(entry["ProductCode"] == ident["key_name"],
              "the product code is the uninstall key name " + ident["key_name"])
        for apps in entry.get("AppsAndFeaturesEntries", []):
            check(apps["ProductCode"] == ident["key_name"], "the entry's product code")
            check(apps["DisplayVersion"] == ident["label"], "the entry's DisplayVersion " + ident["label"])
            check(apps["Publisher"] == ident["company"], "the entry's Publisher " + ident["company"])

    # The return codes, against the README's exit-code table and the programs' sources.
    rows = exit_code_table(read(source_dir, "README.md"))
    setup_codes = returned_codes(source_dir, "src")
    uninstaller_codes = returned_codes(source_dir, os.path.join("payload", "uninst"))
    mapped = {c["InstallerReturnCode"]: c["ReturnResponse"] for c in installer["ExpectedReturnCodes"]}
    check(len(mapped) == len(installer["ExpectedReturnCodes"]), "each return code is mapped once")
    for problem in return_code_problems(mapped, rows, setup_codes, uninstaller_codes):
        check(False, "return codes: " + problem)

    # The checks above must be able to fail.
    with open(os.path.join(manifest_dir, docs["installer"][0]), encoding="utf-8") as f:
        installer_text = f.read()
    unquoted = re.sub(r'InstallerSha256: "(\w+)"', r"InstallerSha256: \1", installer_text)
    check(schema_errors(yaml.safe_load(unquoted), "installer") != [],
          "a digest of 64 zeros written without quotes is refused by the schema")
    no_date = re.sub(r'ReleaseDate: "[^"]*"', 'ReleaseDate: "2027-02-30"', installer_text)
    check(no_date != installer_text and schema_errors(yaml.safe_load(no_date), "installer") != [],
          "a release date that is no date is refused by the schema")
    check(unknown_fields(dict(locales[sorted(locales)[0]], Moniker="lockmere"), "locale") == ["Moniker"],
          "a moniker in a locale manifest other than the default is refused")
    without_1618 = [row for row in rows if row[0] != 1618]
    check(return_code_problems(mapped, without_1618, setup_codes, uninstaller_codes) != [],
          "a table without the 1618 row disagrees with the manifest")
    check(return_code_problems({c: r for c, r in mapped.items() if c != 3010}, rows, setup_codes,
                               uninstaller_codes) != [],
          "a manifest without 3010, which a quiet installation returns, disagrees with the table")
    check(return_code_problems({**mapped, 3010: "contactSupport"}, rows, setup_codes, uninstaller_codes) != [],
          "3010 mapped as a failure disagrees with the table")
    check(return_code_problems({c: r for c, r in mapped.items() if c != 1603}, rows, setup_codes,
                               uninstaller_codes) != [],
          "a manifest without 1603 disagrees with the table")
    blank = dict(default, Tags=["USB drive"], Moniker="")
    check(len(locale_problems("mutated", blank, ident, names, True)) >= 1,
          "a default locale without a moniker is refused")
    check(len(locale_problems("mutated", dict(default, Tags=["USB drive"]), ident, names, True)) == 1,
          "a tag with capitals and a blank is refused")
    print("%d failed checks" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
