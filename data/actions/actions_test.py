#!/usr/bin/env python3
"""The installed right-click actions, checked without a desktop.

Each file manager's file is read as that manager reads it; each action's
command line is taken from it, its %F expanded by that manager's rules, and
run on pictures whose names hold spaces, an apostrophe and Cyrillic letters.
The Nautilus extension is loaded with the real Nautilus bindings and asked
for its items. Usage: actions_test.py BUILD_DIR "MIME;TYPES"
"""

import configparser
import json
import os
import shlex
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from PIL import Image

BUILD, MIME_TYPES = sys.argv[1], sys.argv[2].split(";")
SIZES = ["600x400", "800x600", "1024x768"]
SHRINK = {size: "Уменьшить до " + size for size in SIZES}
OPEN = "Открыть в Vistamorph"
failures = []


def check(what, ok):
    print(("ok: " if ok else "FAILED: ") + what)
    if not ok:
        failures.append(what)


def read_keyfile(path):
    parser = configparser.ConfigParser(interpolation=None, strict=True)
    parser.optionxform = str  # keys are case-sensitive
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return parser


def mime_list(value):
    return [t for t in value.split(";") if t]


# What desktop-file-validate may say of a file manager's own format, and
# nothing else: it knows only applications, links and folders.
VALIDATOR_ALLOWS = {
    # KDE's service menus are of type Service, whose MimeType and Actions
    # the validator reserves to applications.
    "dolphin": ['key "MimeType" is present in group "Desktop Entry", but the '
                'type is "Service"',
                'key "Actions" is present in group "Desktop Entry", but the '
                'type is "Service"'],
    # Caja's actions are of type Action, with its keys Tooltip and Profiles.
    "caja": ['value "Action" for key "Type" in group "Desktop Entry" is not '
             'a registered type value',
             'file contains key "Tooltip" in group "Desktop Entry"',
             'file contains key "Profiles" in group "Desktop Entry"'],
    "application": [],
}


def validate(kind, path):
    run = subprocess.run(["desktop-file-validate", path], capture_output=True,
                         text=True)
    unexpected = [line for line in run.stdout.splitlines()
                  if not any(allowed in line
                             for allowed in VALIDATOR_ALLOWS[kind])]
    check(f"desktop-file-validate {os.path.basename(path)}: "
          f"{unexpected or 'only its own format'}", not unexpected)


def desktop_spec_argv(exec_line, paths):
    # The desktop entry rules: %F is every path, each its own argument.
    argv = []
    for word in shlex.split(exec_line):
        argv.extend(paths if word == "%F" else [word])
    return argv


def nemo_argv(exec_line, paths):
    # Quote=double: Nemo puts each path in double quotes, then splits the
    # line as a shell would.
    return shlex.split(exec_line.replace(
        "%F", " ".join('"%s"' % p for p in paths)))


def shell_quoted_argv(exec_line, paths):
    # Caja's actions and Thunar quote each path for the shell.
    return shlex.split(exec_line.replace(
        "%F", " ".join(shlex.quote(p) for p in paths)))


class Scene:
    """Pictures in a folder of their own, and programs on PATH: the real
    converter, and a window program that writes down what it was given."""

    def __init__(self, root, prefix):
        self.pictures = os.path.join(root, "Мои картинки")
        os.makedirs(self.pictures)
        self.inputs = []
        for name, fmt, size in [("фото с пробелом.jpg", "JPEG", (64, 48)),
                                ("Картинка №2.png", "PNG", (30, 20)),
                                ("мамин 'кот'.gif", "GIF", (16, 16)),
                                ("plain.bmp", "BMP", (10, 12))]:
            path = os.path.join(self.pictures, name)
            Image.new("RGB", size, (200, 30, 40)).save(path, fmt)
            self.inputs.append(path)
        bin_dir = os.path.join(root, "bin")
        os.makedirs(bin_dir)
        os.symlink(os.path.join(prefix, "bin", "vistamorph-convert"),
                   os.path.join(bin_dir, "vistamorph-convert"))
        self.opened = os.path.join(root, "opened.json")
        window = os.path.join(bin_dir, "vistamorph")
        with open(window, "w") as f:
            f.write("#!/usr/bin/python3\nimport json, sys\n"
                    f"json.dump(sys.argv[1:], open({self.opened!r}, 'w'))\n")
        os.chmod(window, 0o755)
        # The shrink actions' notifications go to a bus that is not there:
        # a run of the tests shows nothing on the desktop, and the actions
        # must end the same without one.
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        self.env.update(PATH=bin_dir + ":/usr/bin:/bin",
                        DBUS_SESSION_BUS_ADDRESS="unix:path=" +
                        os.path.join(root, "no-bus"))
        self.elsewhere = root  # file managers start actions anywhere

    def clean(self):
        for name in os.listdir(self.pictures):
            path = os.path.join(self.pictures, name)
            if path not in self.inputs:
                os.remove(path)
        if os.path.exists(self.opened):
            os.remove(self.opened)

    def run_shrink(self, who, size, argv):
        """Runs one shrink action's command, with one output there before."""
        self.clean()
        check(f"{who} {size}: one process for all files, by its name",
              argv[0] == "vistamorph-convert" and
              all(p in argv for p in self.inputs))
        check(f"{who} {size}: a desktop notification at the end",
              "--notify" in argv[:argv.index("--")])
        stem, _ = os.path.splitext(self.inputs[0])
        kept = f"{stem}-{size}.jpg"
        with open(kept, "wb") as f:
            f.write(b"an older file")
        run = subprocess.run(argv, env=self.env, cwd=self.elsewhere,
                             capture_output=True, text=True)
        # An output there already counts as done: a menu action succeeds.
        check(f"{who} {size}: exit 0 with the file kept ({run.stderr.strip()})",
              run.returncode == 0)
        with open(kept, "rb") as f:
            check(f"{who} {size}: an existing file is not replaced",
                  f.read() == b"an older file")
        w, h = map(int, size.split("x"))
        for path in self.inputs[1:]:
            out = os.path.splitext(path)[0] + f"-{size}.jpg"
            ok = os.path.exists(out)
            if ok:
                with Image.open(out) as picture:
                    ok = picture.format == "JPEG" and picture.size == (w, h)
            check(f"{who} {size}: {os.path.basename(out)} is a {size} JPEG",
                  ok)

    def run_open(self, who, argv):
        self.clean()
        subprocess.run(argv, env=self.env, cwd=self.elsewhere, check=True)
        with open(self.opened) as f:
            check(f"{who}: the window gets the files", json.load(f) ==
                  self.inputs)


def test_dolphin(share, scene):
    path = os.path.join(share, "kio/servicemenus/vistamorph.desktop")
    validate("dolphin", path)
    entry = read_keyfile(path)
    main = entry["Desktop Entry"]
    check("dolphin: a service menu of KonqPopupMenu",
          main.get("Type") == "Service" and
          main.get("X-KDE-ServiceTypes") == "KonqPopupMenu/Plugin")
    check("dolphin: its media types", mime_list(main["MimeType"]) ==
          MIME_TYPES)
    check("dolphin: in a submenu", main.get("X-KDE-Submenu") == "Vistamorph")
    actions = [a for a in main["Actions"].split(";") if a]
    labels = {entry["Desktop Action " + a]["Name"]: entry[
        "Desktop Action " + a]["Exec"] for a in actions}
    check("dolphin: four actions", sorted(labels) ==
          sorted(list(SHRINK.values()) + [OPEN]))
    for size, label in SHRINK.items():
        scene.run_shrink("dolphin", size,
                         desktop_spec_argv(labels[label], scene.inputs))
    scene.run_open("dolphin", desktop_spec_argv(labels[OPEN], scene.inputs))


def test_nemo(share, scene):
    folder = os.path.join(share, "nemo/actions")
    found = {}
    for name in sorted(os.listdir(folder)):
        action = read_keyfile(os.path.join(folder, name))["Nemo Action"]
        found[action["Name"]] = action
        check(f"nemo {name}: active, for one or more pictures",
              action.get("Active") == "true" and
              action.get("Selection") == "notnone" and
              mime_list(action.get("Mimetypes", "")) == MIME_TYPES and
              action.get("Quote") == "double" and "Extensions" not in action)
    check("nemo: four actions", sorted(found) ==
          sorted(list(SHRINK.values()) + [OPEN]))
    for size, label in SHRINK.items():
        scene.run_shrink("nemo", size,
                         nemo_argv(found[label]["Exec"], scene.inputs))
    scene.run_open("nemo", nemo_argv(found[OPEN]["Exec"], scene.inputs))


def test_caja(share, scene):
    folder = os.path.join(share, "file-manager/actions")
    found = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        validate("caja", path)
        entry = read_keyfile(path)
        main = entry["Desktop Entry"]
        profiles = [p for p in main["Profiles"].split(";") if p]
        check(f"caja {name}: an action with one profile",
              main.get("Type") == "Action" and len(profiles) == 1)
        profile = entry["X-Action-Profile " + profiles[0]]
        check(f"caja {name}: for one or more pictures",
              profile.get("SelectionCount") == ">0" and
              mime_list(profile["MimeTypes"]) == MIME_TYPES)
        found[main["Name"]] = profile["Exec"]
    check("caja: four actions", sorted(found) ==
          sorted(list(SHRINK.values()) + [OPEN]))
    for size, label in SHRINK.items():
        scene.run_shrink("caja", size,
                         shell_quoted_argv(found[label], scene.inputs))
    scene.run_open("caja", shell_quoted_argv(found[OPEN], scene.inputs))


def test_thunar(share, scene):
    path = os.path.join(share, "doc/vistamorph/thunar-uca.xml")
    found = {a.findtext("name"): a for a in ET.parse(path).getroot()}
    check("thunar: four actions for image files", sorted(found) ==
          sorted(list(SHRINK.values()) + [OPEN]) and
          all(a.find("image-files") is not None for a in found.values()))
    for size, label in SHRINK.items():
        scene.run_shrink("thunar", size, shell_quoted_argv(
            found[label].findtext("command"), scene.inputs))
    scene.run_open("thunar", shell_quoted_argv(
        found[OPEN].findtext("command"), scene.inputs))


def test_nautilus(share, scene):
    import importlib.util

    from gi.repository import Gio
    path = os.path.join(share, "nautilus-python/extensions/"
                        "vistamorph-actions.py")
    found = importlib.util.spec_from_file_location("vistamorph_actions", path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    spawned = []
    module.spawn = spawned.append

    class FileInfo:
        """What Nautilus tells of a file, its type guessed from its bytes."""

        def __init__(self, file_path):
            self.location = Gio.File.new_for_path(file_path)
            self.folder = os.path.isdir(file_path)
            data = b"" if self.folder else open(file_path, "rb").read(4096)
            self.mime, _ = Gio.content_type_guess(file_path, data)

        def get_uri_scheme(self):
            return "file"

        def is_directory(self):
            return self.folder

        def get_mime_type(self):
            return "inode/directory" if self.folder else self.mime

        def get_location(self):
            return self.location

    text = os.path.join(scene.elsewhere, "notes.txt")
    with open(text, "w") as f:
        f.write("not a picture\n")
    provider = module.VistamorphMenu()
    jpeg, png = scene.inputs[0], scene.inputs[1]
    for label, files in [("a JPEG", [jpeg]), ("a PNG", [png])]:
        items = provider.get_file_items([FileInfo(p) for p in files])
        check(f"nautilus: four items for {label}",
              [i.props.label for i in items] ==
              list(SHRINK.values()) + [OPEN])
    for label, files in [("a text file", [text]),
                         ("a JPEG and a text file", [jpeg, text]),
                         ("a folder", [scene.pictures])]:
        check(f"nautilus: no item for {label}",
              provider.get_file_items([FileInfo(p) for p in files]) == [])
    items = provider.get_file_items([FileInfo(p) for p in scene.inputs])
    for item, size in zip(items, SIZES):
        spawned.clear()
        item.activate()
        check(f"nautilus {size}: one process", len(spawned) == 1)
        scene.run_shrink("nautilus", size, spawned[0])
    spawned.clear()
    items[3].activate()
    scene.run_open("nautilus", spawned[0])


def main():
    with tempfile.TemporaryDirectory() as root:
        prefix = os.path.join(root, "usr")
        subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix],
                       check=True, stdout=subprocess.DEVNULL)
        share = os.path.join(prefix, "share")
        validate("application", os.path.join(
            share, "applications/org.vistamorph.Vistamorph.desktop"))
        scene = Scene(os.path.join(root, "home"), prefix)
        for test in (test_dolphin, test_nemo, test_caja, test_thunar,
                     test_nautilus):
            test(share, scene)
    print(f"{len(failures)} failed" if failures else "actions: ok")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
