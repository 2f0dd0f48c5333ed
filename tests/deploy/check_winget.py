#!/usr/bin/env python3
"""The winget manifests of docs/deploy: each valid against winget's own schema (kept beside this
script), the three of one package and version, and saying what the programs do."""
import json
import os
import re
import sys

import jsonschema
import yaml

HERE = os.path.dirname(os.path.abspath(__file__))
SCHEMAS = os.path.join(HERE, "schemas")
KINDS = {"version": "version", "installer": "installer", "defaultLocale": "defaultLocale"}

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL " + what)


def schema_errors(document, kind):
    with open(os.path.join(SCHEMAS, "manifest.%s.1.6.0.json" % kind), encoding="utf-8") as f:
        schema = json.load(f)
    validator = jsonschema.Draft7Validator(schema)
    return sorted(validator.iter_errors(document), key=lambda e: list(e.path))


def identity(source_dir, version_header):
    """The uninstall key name, the version label and the version number, as the product's
    identity header makes them from the version's numbers that the build wrote."""
    with open(os.path.join(source_dir, "src", "identity", "product_identity.h"), encoding="utf-8") as f:
        text = f.read()
    with open(version_header, encoding="utf-8") as f:
        version_text = f.read()
    words = dict(re.findall(r'#define (QUILLON_\w+) L"([^"]*)"', text))
    numbers = dict(re.findall(r"#define (QUILLON_VERSION_(?:MAJOR|MINOR|PATCH)) (\d+)", version_text))
    number = "%s.%s.%s" % (numbers["QUILLON_VERSION_MAJOR"], numbers["QUILLON_VERSION_MINOR"],
                           numbers["QUILLON_VERSION_PATCH"])
    label = "Ver." + number
    return words["QUILLON_VENDOR_WORD"] + "_" + words["QUILLON_PRODUCT_CODE"] + label, label, number


def main():
    source_dir, manifest_dir, version_header = sys.argv[1], sys.argv[2], sys.argv[3]
    names = sorted(os.listdir(manifest_dir))
    check(names == ["VELTO.Lockmere.installer.yaml", "VELTO.Lockmere.locale.en-US.yaml", "VELTO.Lockmere.yaml"],
          "the folder holds the three manifests and nothing else: %s" % names)
    docs = {}
    for name in names:
        with open(os.path.join(manifest_dir, name), encoding="utf-8") as f:
            document = yaml.safe_load(f)
        kind = document.get("ManifestType")
        check(kind in KINDS, "%s: a manifest type of the multi-file set, not %r" % (name, kind))
        if kind not in KINDS:
            continue
        for error in schema_errors(document, KINDS[kind]):
            check(False, "%s: %s at %s" % (name, error.message, "/".join(str(p) for p in error.path)))
        docs[kind] = (name, document)
    check(sorted(docs) == sorted(KINDS), "one manifest of each type: %s" % sorted(docs))
    if failures:
        return 1

    version, installer, locale = docs["version"][1], docs["installer"][1], docs["defaultLocale"][1]
    key_name, version_label, version_number = identity(source_dir, version_header)
    for name, document in docs.values():
        check(document["PackageIdentifier"] == "VELTO.Lockmere", name + ": the package identifier")
        check(document["PackageVersion"] == version_number, name + ": the package version")
        check(document["ManifestVersion"] == "1.6.0", name + ": ManifestVersion 1.6.0")
    check(version["DefaultLocale"] == locale["PackageLocale"], "the default locale is the locale manifest's")
    check(docs["defaultLocale"][0] == "VELTO.Lockmere.locale.%s.yaml" % locale["PackageLocale"],
          "the locale manifest is named after its locale")

    check(version["PackageVersion"] == version_number, "the package version is the product's " + version_number)
    check(installer["InstallerSwitches"] == {"Silent": "/quiet", "SilentWithProgress": "/passive",
                                             "Log": '/log "<LOGPATH>"'},
          "the switches are the setup program's: %s" % installer["InstallerSwitches"])
    check("InstallLocation" not in installer["InstallerSwitches"], "no InstallLocation: the folder is fixed")
    codes = {c["InstallerReturnCode"]: c["ReturnResponse"] for c in installer["ExpectedReturnCodes"]}
    check(codes == {1602: "cancelledByUser", 1618: "installInProgress", 1639: "invalidParameter"},
          "the return codes: %s" % codes)
    for entry in installer["Installers"]:
        digest = entry["InstallerSha256"]
        check(isinstance(digest, str) and re.fullmatch(r"[0-9A-Fa-f]{64}", digest) is not None,
              "InstallerSha256 is a text of 64 hexadecimal digits: %r" % (digest,))
        check(entry["ProductCode"] == key_name, "the product code is the uninstall key name " + key_name)
        for apps in entry.get("AppsAndFeaturesEntries", []):
            check(apps["ProductCode"] == key_name, "the entry's product code")
            check(apps["DisplayVersion"] == version_label, "the entry's DisplayVersion " + version_label)

    # The checks above must be able to fail: the schema refuses the digest written unquoted.
    with open(os.path.join(manifest_dir, docs["installer"][0]), encoding="utf-8") as f:
        unquoted = re.sub(r'InstallerSha256: "(\w+)"', r"InstallerSha256: \1", f.read())
    check(schema_errors(yaml.safe_load(unquoted), "installer") != [],
          "a digest of 64 zeros written without quotes is refused by the schema")
    print("%d failed checks" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
