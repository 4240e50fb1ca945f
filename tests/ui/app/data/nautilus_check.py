# Loads the installed Nautilus extension against a stand-in of the gi bindings and checks its
# menu: one "Nimbrel" submenu of the four actions on one local file, each starting nimbrel with
# its option and the path as separate arguments; nothing for several files or a remote one.
# With "en" after the extension's path, the labels are expected in English.
import importlib.util
import subprocess
import sys
import types

EXPECTED = [
    ("Скопировать публичную ссылку", "--share"),
    ("Освободить место", "--free-up"),
    ("Хранить на компьютере", "--keep-local"),
    ("Открыть в Nimbrel", "--open-in-app"),
]
if sys.argv[2:] == ["en"]:
    EXPECTED = [
        ("Copy Public Link", "--share"),
        ("Free Up Space", "--free-up"),
        ("Keep on This Computer", "--keep-local"),
        ("Open in Nimbrel", "--open-in-app"),
    ]


class MenuItem:
    def __init__(self, name="", label="", **_):
        self.name, self.label, self.submenu, self.handlers = name, label, None, []

    def set_submenu(self, menu):
        self.submenu = menu

    def connect(self, signal, handler, *args):
        assert signal == "activate", signal
        self.handlers.append((handler, args))

    def activate(self):
        for handler, args in self.handlers:
            handler(self, *args)


class Menu:
    def __init__(self):
        self.items = []

    def append_item(self, item):
        self.items.append(item)


class Location:
    def __init__(self, path):
        self.path = path

    def get_path(self):
        return self.path


class FileInfo:
    def __init__(self, scheme, path):
        self.scheme, self.path = scheme, path

    def get_uri_scheme(self):
        return self.scheme

    def get_location(self):
        return Location(self.path)


gi = types.ModuleType("gi")
repository = types.ModuleType("gi.repository")
class GObjectBase:
    pass


class MenuProvider:
    pass


repository.GObject = types.SimpleNamespace(GObject=GObjectBase)
repository.Nautilus = types.SimpleNamespace(MenuProvider=MenuProvider, MenuItem=MenuItem, Menu=Menu)
gi.repository = repository
sys.modules["gi"] = gi
sys.modules["gi.repository"] = repository

found = importlib.util.spec_from_file_location("nimbrel_extension", sys.argv[1])
extension = importlib.util.module_from_spec(found)
found.loader.exec_module(extension)
provider = extension.NimbrelMenuProvider()

started = []
subprocess.Popen = lambda argv, **_: started.append(argv)

path = "/home/u/Nimbrel/Отчёт; $(rm -rf x) \"q\".txt"
for args in ((None, [FileInfo("file", path)]), ([FileInfo("file", path)],)):
    items = provider.get_file_items(*args)
    assert len(items) == 1 and items[0].label == "Nimbrel", items
    actions = items[0].submenu.items
    assert [a.label for a in actions] == [label for label, _ in EXPECTED], [a.label for a in actions]
    started.clear()
    for action in actions:
        action.activate()
    assert started == [["nimbrel", option, path] for _, option in EXPECTED], started

assert provider.get_file_items([FileInfo("file", "/a"), FileInfo("file", "/b")]) == []
assert provider.get_file_items([FileInfo("sftp", "/a")]) == []
print("ok")
