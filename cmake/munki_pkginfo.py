#!/usr/bin/env python3
"""A Munki pkginfo for one of the project's flat packages, made from the
package itself, so that no munkiimport and no Mac is needed: its receipt
(identifier, version, size), an installs entry with the md5 of each file
it puts in place (Munki judges an item with installs by those files, so
a file deleted or changed is installed again; by its receipt alone it
would never be), the package's size and SHA-256, unattended, in the
testing catalog.

    munki_pkginfo.py PACKAGE OUT --name NAME --display-name TEXT
        --description TEXT --minimum-os X.Y.Z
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
    args = parser.parse_args()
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
        "uninstallable": False,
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
