#!/usr/bin/env python3
"""A Munki pkginfo for one of the project's flat packages, made from the
package itself, so that no munkiimport and no Mac is needed: its receipt
(identifier, version, size), an installs entry with the md5 of each file
it puts in place (Munki judges an item with installs by those files, so
a file deleted or changed is installed again; by its receipt alone it
would never be), the package's size and SHA-256, unattended, in the
testing catalog; uninstallable, unattended too, by the tool's removal
script (Munki's uninstall_method uninstall_script: it takes the whole
tool off once the check says clean, and forgets the receipts, which an
uninstall_script must do itself).

    munki_pkginfo.py PACKAGE OUT --name NAME --display-name TEXT
        --description TEXT --minimum-os X.Y.Z [--uninstall-script FILE]

The uninstall script is by default the build's munki/.uninstall.sh, which
cmake/Recipes.cmake writes beside OUT from recipes/remove-tool.sh.in.
"""
import argparse
import hashlib
import os
import plistlib
import sys

sys.dont_write_bytecode = True  # a run leaves nothing in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import flat_package  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("package")
    parser.add_argument("out")
    parser.add_argument("--name", required=True)
    parser.add_argument("--display-name", required=True)
    parser.add_argument("--description", required=True)
    parser.add_argument("--minimum-os", required=True)
    parser.add_argument("--uninstall-script")
    args = parser.parse_args()
    uninstall_path = args.uninstall_script or os.path.join(os.path.dirname(os.path.abspath(args.out)), ".uninstall.sh")
    try:
        uninstall_script = open(uninstall_path, encoding="utf-8").read()
    except OSError as error:
        sys.exit(f"munki_pkginfo: the uninstall script: {error}")
    if not uninstall_script.startswith("#!/bin/sh\n"):
        sys.exit(f"munki_pkginfo: {uninstall_path} is no /bin/sh script")
    try:
        _, info, payload = flat_package.check(args.package)
    except flat_package.Refused as refused:
        sys.exit(f"munki_pkginfo: {args.package}: {refused}")
    blob = open(args.package, "rb").read()
    location = info.get("install-location").rstrip("/")
    installed_kbytes = int(info.find("payload").get("installKBytes"))
    installs = [{"type": "file", "path": f"{location}/{path[2:]}", "md5checksum": hashlib.md5(data).hexdigest()}
                for path, mode, _, _, _, data in payload if mode & 0o170000 == 0o100000]
    pkginfo = {
        "name": args.name,
        "display_name": args.display_name,
        "description": args.description,
        "version": info.get("version"),
        "catalogs": ["testing"],
        "installer_item_location": os.path.basename(args.package),
        "installer_item_size": (len(blob) + 1023) // 1024,
        "installer_item_hash": hashlib.sha256(blob).hexdigest(),
        "installed_size": installed_kbytes,
        "minimum_os_version": args.minimum_os,
        "maximum_os_version": "10.15.99",
        "unattended_install": True,
        "uninstallable": True,
        "uninstall_method": "uninstall_script",
        "uninstall_script": uninstall_script,
        "unattended_uninstall": True,
        "receipts": [{"packageid": info.get("identifier"), "version": info.get("version"),
                      "installed_size": installed_kbytes}],
        "installs": installs,
    }
    partial = args.out + ".partial"
    with open(partial, "wb") as out:
        plistlib.dump(pkginfo, out)
    os.replace(partial, args.out)


if __name__ == "__main__":
    main()
