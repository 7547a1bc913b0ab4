#!/usr/bin/env python3
"""Munki's admin tools manifestutil and makecatalogs, as far as the README's
Munki steps use them, held to what Munki's code does (read in munki 6.7.0,
code/client/manifestutil, munkilib/cliutils.py and
munkilib/admin/makecatalogslib.py; and 7.0.4, code/cli/munki/manifestutil,
whose swift-argument-parser commands take only their own names and
options). Munki itself is not packaged where the tests run; given Munki's
code/client folder, tests/docs/munki_steps runs the same steps against it
instead, and the rules below with it.

Run as manifestutil or makecatalogs (TOVI_MUNKI_TOOL, else the name it is
started with);
TOVI_MUNKI_MODEL=7 parses as Munki 7's manifestutil does, else as 3 to 6's.
  - manifestutil's repository is its preference repo_url, a file:// URL
    (FileRepo), in ~/Library/Preferences/com.googlecode.munki.munkiimport.plist
    (the file Munki's tools use where CoreFoundation is missing);
    "configure" asks for it and the plugin on standard input; without it
    every other command stops: "No repo URL defined", status 255 (-1).
  - Munki 3 to 6 take a command with or without leading dashes (its name's
    "-" read as "_"); Munki 7 takes its names alone, and stops at an option
    it does not know, with status 64, as the argument parser does.
  - new-manifest NAME makes an empty manifest, and refuses one that exists;
    add-catalog CATALOG --manifest NAME needs a catalog that makecatalogs
    made and a manifest that exists (status 2 otherwise), and puts the
    catalog first; add-pkg PKG --manifest NAME [--section S] needs the
    manifest (2), refuses an item already in any of its sections (1), warns
    when no catalog of the manifest has it; move-install-to-uninstall PKG
    --manifest NAME moves it from managed_installs (1 if it is not there);
    add-included-manifest OTHER --manifest NAME needs both manifests (2).
  - makecatalogs REPO writes catalogs/all and one catalog a name the
    pkginfos give, leaving out (with a warning) a pkginfo whose installer
    item is missing from pkgs/ (but a nopkg item's).
"""
import os
import plistlib
import sys

PREFS = os.path.expanduser("~/Library/Preferences/com.googlecode.munki.munkiimport.plist")
MODEL = os.environ.get("TOVI_MUNKI_MODEL", "6")
SECTIONS = ["managed_installs", "managed_uninstalls", "managed_updates", "optional_installs"]
COMMANDS = {  # name: (positional arguments, options)
    "configure": (0, ()),
    "new-manifest": (1, ()),
    "add-catalog": (1, ("--manifest",)),
    "add-pkg": (1, ("--manifest", "--section")),
    "move-install-to-uninstall": (1, ("--manifest",)),
    "add-included-manifest": (1, ("--manifest",)),
    "remove-pkg": (1, ("--manifest", "--section")),
}


def fail(text, status):
    print(text, file=sys.stderr)
    sys.exit(status)


def load(path):
    with open(path, "rb") as f:
        return plistlib.load(f)


def save(path, data):
    with open(path, "wb") as f:
        plistlib.dump(data, f)


def repo_root():
    url = load(PREFS).get("repo_url") if os.path.exists(PREFS) else None
    if not url:
        fail("No repo URL defined. Run manifestutil --configure to define one.", 255)
    if not url.startswith("file://") or not os.path.isdir(url[len("file://"):]):
        fail(f"Repo error: {url} is not a FileRepo folder", 255)
    return url[len("file://"):]


def parse(args):
    name = args[0] if args else ""
    if MODEL == "6":
        name = name.lstrip("-")
    if name not in COMMANDS:
        fail(f"Unknown subcommand: {args[0] if args else ''}", 64 if MODEL == "7" else 2)
    count, known = COMMANDS[name]
    positional, options, rest = [], {}, args[1:]
    while rest:
        word = rest.pop(0)
        if word.startswith("--"):
            if word not in known or not rest:
                fail(f"Error: Unknown option '{word}'", 64 if MODEL == "7" else 22)
            options[word] = rest.pop(0)
        else:
            positional.append(word)
    # Munki 3 to 6 take the manifest as a second word too.
    if MODEL == "6" and "--manifest" in known and "--manifest" not in options and len(positional) == 2:
        options["--manifest"] = positional.pop()
    if len(positional) != count or ("--manifest" in known and "--manifest" not in options):
        fail(f"Usage: {name}", 64 if MODEL == "7" else 7)
    return name, positional, options


def manifestutil(args):
    name, positional, options = parse(args)
    if name == "configure":
        prefs = load(PREFS) if os.path.exists(PREFS) else {}
        for key, prompt in (("repo_url", "Repo URL (example: afp://munki.example.com/repo)"),
                            ("plugin", "Munki repo plugin (defaults to FileRepo)")):
            print(f"{prompt:>15}: ", end="", flush=True)
            line = sys.stdin.readline()
            prefs[key] = line.rstrip("\n")
        os.makedirs(os.path.dirname(PREFS), exist_ok=True)
        save(PREFS, prefs)
        return
    root = repo_root()
    manifests = os.path.join(root, "manifests")

    def manifest_path(manifest, must=True):
        path = os.path.join(manifests, manifest)
        if must and not os.path.isfile(path):
            fail(f"Could not retrieve manifest {manifest}", 2)
        return path

    if name == "new-manifest":
        path = manifest_path(positional[0], must=False)
        if os.path.exists(path):
            fail(f"{positional[0]} already exists!", 1)
        save(path, {"catalogs": [], "included_manifests": [], "managed_installs": [], "managed_uninstalls": []})
        return
    target = options["--manifest"]
    item = positional[0]
    if name == "add-catalog":
        if not os.path.isfile(os.path.join(root, "catalogs", item)):
            fail(f"Unknown catalog name: {item}.", 2)
        data = load(manifest_path(target))
        if item in data.setdefault("catalogs", []):
            fail(f"Catalog {item} is already in manifest {target}.", 1)
        data["catalogs"].insert(0, item)
    elif name == "add-pkg":
        data = load(manifest_path(target))
        for section in SECTIONS:
            if item in data.get(section, []):
                fail(f"Package {item} is already in section {section} of manifest {target}.", 1)
        names = set()
        for catalog in data.get("catalogs", []):
            path = os.path.join(root, "catalogs", catalog)
            if os.path.isfile(path):
                names |= {entry["name"] for entry in load(path)}
        if item not in names:
            print(f"WARNING: Package {item} is not available in catalogs {data.get('catalogs', [])} "
                  f"of manifest {target}.", file=sys.stderr)
        data.setdefault(options.get("--section", "managed_installs"), []).append(item)
    elif name == "remove-pkg":
        data = load(manifest_path(target))
        section = options.get("--section", "managed_installs")
        if item not in data.get(section, []):
            fail(f"Package {item} is not in section {section} of manifest {target}.", 1)
        data[section].remove(item)
    elif name == "move-install-to-uninstall":
        data = load(manifest_path(target))
        if item not in data.get("managed_installs", []):
            fail(f"WARNING: Package {item} is not in section managed_installs of manifest {target}. "
                 "No changes made.", 1)
        data["managed_installs"].remove(item)
        if item not in data.setdefault("managed_uninstalls", []):
            data["managed_uninstalls"].append(item)
    elif name == "add-included-manifest":
        if not os.path.isfile(os.path.join(manifests, item)):
            fail(f"Unknown manifest name: {item}.", 2)
        data = load(manifest_path(target))
        if item in data.setdefault("included_manifests", []):
            fail(f"Manifest {item} is already included in manifest {target}.", 1)
        data["included_manifests"].append(item)
    save(manifest_path(target), data)


def makecatalogs(args):
    if len(args) != 1 or not os.path.isdir(args[0]):
        fail("Usage: makecatalogs REPO", 255)
    root = args[0]
    catalogs = {"all": []}
    for name in sorted(os.listdir(os.path.join(root, "pkgsinfo"))):
        info = load(os.path.join(root, "pkgsinfo", name))
        location = info.get("installer_item_location")
        if info.get("installer_type") != "nopkg" and not (
                location and os.path.isfile(os.path.join(root, "pkgs", location))):
            print(f"WARNING: pkgsinfo/{name} refers to missing installer item: {location}", file=sys.stderr)
            continue
        catalogs["all"].append(info)
        for catalog in info.get("catalogs", []):
            catalogs.setdefault(catalog, []).append(info)
    for catalog, items in catalogs.items():
        save(os.path.join(root, "catalogs", catalog), items)


if __name__ == "__main__":
    tool = os.environ.get("TOVI_MUNKI_TOOL") or os.path.basename(sys.argv[0])
    (makecatalogs if tool == "makecatalogs" else manifestutil)(sys.argv[1:])
