#!/usr/bin/python3
"""Writes the files the installer tests drop into DIR: containers, texture packs and zip packages made with
Python's zipfile and the zip tool, among them hostile packages (entry names leaving the folder, links, forged
sizes)."""
import json
import os
import shutil
import stat
import subprocess
import sys
import zipfile

from make_zip_fixtures import forge_sizes


def manifest(mod_id, version="1.2.0"):
    return json.dumps({"game_id": "qvc", "id": mod_id, "display_name": mod_id.upper(), "version": version,
                       "authors": ["Ann"], "minimum_vantic_version": "0.1.0"})


def container(path, mod_id, version="1.2.0"):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("mod.json", manifest(mod_id, version))
        z.writestr("data/blob.bin", bytes(range(256)) * 64)


def package(path, entries):
    """entries: (name, bytes) pairs, or (name, bytes, unix mode) for a link."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for entry in entries:
            info = zipfile.ZipInfo(entry[0])
            info.compress_type = zipfile.ZIP_DEFLATED
            if len(entry) == 3:
                info.create_system = 3
                info.external_attr = entry[2] << 16
            z.writestr(info, entry[1])


def main(folder):
    def at(name):
        return os.path.join(folder, name)

    container(at("alpha.nvm"), "alpha")
    container(at("alpha2.nvm"), "alpha", "2.0.0")
    with zipfile.ZipFile(at("broken.nvm"), "w") as z:
        z.writestr("mod.json", "{not json")
    with zipfile.ZipFile(at("tex.pmz"), "w") as z:
        z.writestr("prismo.json", "{}")
    with zipfile.ZipFile(at("nothing.pmz"), "w") as z:
        z.writestr("readme.txt", "no manifest, no prismo.json")
    open(at("plain.nvm"), "wb").write(b"not an archive at all")
    open(at("lib.dll"), "wb").write(b"MZ")
    alpha = open(at("alpha.nvm"), "rb").read()
    beta_path = at("beta.nvm")
    container(beta_path, "beta")
    beta = open(beta_path, "rb").read()
    package(at("bundle.zip"), [("readme.txt", b"hi"), ("beta.nvm", beta), ("native.dll", b"MZ native"),
                               ("alpha.nvm", alpha), ("tex.pmz", open(at("tex.pmz"), "rb").read())])
    package(at("libs.zip"), [("beta.nvm", beta), ("one.dll", b"MZ one"), ("two.dll", b"MZ two"),
                             ("three.dll", b"MZ three")])
    package(at("libonly.zip"), [("native.dll", b"MZ")])
    package(at("invalid_inside.zip"), [("bad.nvm", b"not a zip")])
    package(at("dup_ids.zip"), [("beta.nvm", beta), ("beta_again.nvm", beta)])
    for name, entry in (("dotdot", "../x.nvm"), ("absolute", "/abs.nvm"), ("backslash", "a\\b.nvm"),
                        ("folder", "x/y.nvm"), ("deep", "sub/../../z.nvm")):
        package(at(name + ".zip"), [(entry, beta)])
    package(at("link.zip"), [("link.nvm", b"../outside.nvm", stat.S_IFLNK | 0o777)])
    package(at("oversized.zip"), [("big.nvm", beta)])
    forge_sizes(at("oversized.zip"), "big.nvm", 0x7FFFFFFF)
    package(at("truncated.zip"), [("short.nvm", beta)])
    forge_sizes(at("truncated.zip"), "short.nvm", len(beta) // 2)
    # The zip tool as a second writer: folder entries and stored members.
    os.makedirs(at("tree/docs"))
    shutil.copy(beta_path, at("tree/gamma.nvm"))
    open(at("tree/docs/notes.txt"), "w").write("notes")
    subprocess.run(["zip", "-qr0", "-X", os.path.abspath(at("tool.zip")), "."], cwd=at("tree"), check=True)
    # A link stored by the zip tool itself (-y keeps links as links).
    os.makedirs(at("linktree"))
    os.symlink("../outside.nvm", at("linktree/evil.nvm"))
    subprocess.run(["zip", "-qy", "-X", os.path.abspath(at("toollink.zip")), "evil.nvm"], cwd=at("linktree"),
                   check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
