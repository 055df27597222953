#!/usr/bin/python3
"""Writes two versions of what the killed-installer test installs over and over into DIR/v1 and DIR/v2: a package
"bundle.zip" holding a code mod ("code.nvm") with its library ("code.dll") and a texture pack ("tex.pmz"), and a
single container "solo.nvm". Each file also lies beside the package, so the test can tell which version a file in
the mods folder is."""
import os
import sys
import zipfile

from make_install_fixtures import container, package


def main(folder):
    for version in (1, 2):
        at = os.path.join(folder, "v%d" % version)
        os.makedirs(at)
        container(os.path.join(at, "code.nvm"), "code", "%d.0.0" % version)
        container(os.path.join(at, "solo.nvm"), "solo", "%d.0.0" % version)
        with zipfile.ZipFile(os.path.join(at, "tex.pmz"), "w") as z:
            z.writestr("prismo.json", "{}")
            z.writestr("version.txt", "v%d" % version)
        with open(os.path.join(at, "code.dll"), "wb") as f:
            f.write(b"MZ library v%d" % version)

        def read(name):
            with open(os.path.join(at, name), "rb") as f:
                return f.read()

        package(os.path.join(at, "bundle.zip"), [(name, read(name)) for name in ("code.nvm", "code.dll", "tex.pmz")])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
