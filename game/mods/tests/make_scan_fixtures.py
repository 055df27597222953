#!/usr/bin/python3
"""Fills DIR with a mods folder for the scan tests: zip containers made with Python's zipfile and the zip tool,
folders, a texture pack without manifest, and broken files."""
import json
import os
import subprocess
import sys
import zipfile


def manifest(mod_id, game="qvc", **extra):
    data = {"game_id": game, "id": mod_id, "display_name": mod_id.upper(), "version": "1.2.0",
            "authors": ["Ann"], "minimum_vantic_version": "0.1.0"}
    data.update(extra)
    return json.dumps(data, ensure_ascii=False)


def main(folder):
    def at(name):
        return os.path.join(folder, name)

    with zipfile.ZipFile(at("a.nvm"), "w", zipfile.ZIP_STORED) as z:
        z.writestr("mod.json", manifest("a", config_schema={"options": [
            {"id": "speed", "name": "Speed", "type": "Number", "default": 3}]}))
        z.writestr("sub/", b"")
        z.writestr("thumb.dds", b"DDS thumb")
        z.writestr("thumb.png", b"PNG thumb")
        z.writestr("patch.bps", b"BPS1")
    open(at("b.txt"), "w").write("not a mod")
    os.mkdir(at("c"))
    open(at("c/mod.json"), "w").write(manifest("c"))
    open(at("c/mod_syms.bin"), "wb").write(b"\0")
    open(at("c/thumb.png"), "wb").write(b"PNG only")
    os.mkdir(at("d"))
    with zipfile.ZipFile(at("e.pmz"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("prismo.json", "{}" * 100)
    # A second container with the same id: whichever the listing gives second fails.
    open(at("dup.nvm"), "wb").write(open(at("a.nvm"), "rb").read())
    with zipfile.ZipFile(at("wrong.nvm"), "w") as z:
        z.writestr("mod.json", manifest("w", game="other"))
    with zipfile.ZipFile(at("bad.nvm"), "w") as z:
        z.writestr("mod.json", manifest("../evil"))
    open(at("empty.nvm"), "wb").close()
    data = open(at("a.nvm"), "rb").read()
    open(at("trunc.nvm"), "wb").write(data[: len(data) // 2])
    open(at("notzip.nvm"), "w").write("plain text")
    # The zip tool stores names as given: MOD.JSON in capitals is not "mod.json".
    os.mkdir(at("caps_src"))
    open(at("caps_src/MOD.JSON"), "w").write(manifest("caps"))
    subprocess.run(["zip", "-q", "-j", os.path.abspath(at("caps.nvm")), os.path.abspath(at("caps_src/MOD.JSON"))],
                   check=True)
    os.remove(at("caps_src/MOD.JSON"))
    os.rmdir(at("caps_src"))
    os.mkdir(at("zipped"))
    open(at("zipped/mod.json"), "w").write(manifest("z\u00e9"))
    subprocess.run(["zip", "-q", "-r", "../z.nvm", "mod.json"], cwd=at("zipped"), check=True)
    os.remove(at("zipped/mod.json"))
    os.rmdir(at("zipped"))


if __name__ == "__main__":
    main(sys.argv[1])
