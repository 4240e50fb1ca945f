# Nimbrel's actions in the file manager's context menu (nautilus-python): a "Nimbrel" submenu
# on one local file or folder. Each action starts "nimbrel" with its option and the path as
# separate arguments (no shell); the running Nimbrel checks that the path lies in its sync
# folder and says so when it does not. The labels are English under an English locale, as
# Nimbrel's own texts are, and Russian otherwise.

import os
import subprocess

from gi.repository import GObject, Nautilus

ACTIONS = (
    ("Share", "Скопировать публичную ссылку", "Copy Public Link", "--share"),
    ("FreeUp", "Освободить место", "Free Up Space", "--free-up"),
    ("KeepLocal", "Хранить на компьютере", "Keep on This Computer", "--keep-local"),
    ("Open", "Открыть в Nimbrel", "Open in Nimbrel", "--open-in-app"),
)


def _english():
    # The message language as gettext reads it: LANGUAGE's first entry (unless the locale is C
    # or POSIX), else LC_ALL, LC_MESSAGES, LANG.
    locale = ""
    for name in ("LC_ALL", "LC_MESSAGES", "LANG"):
        locale = os.environ.get(name, "")
        if locale:
            break
    wanted = locale
    if locale.split(".")[0] not in ("C", "POSIX"):
        first = os.environ.get("LANGUAGE", "").split(":")[0]
        wanted = first or locale
    return wanted.startswith("en")


def _local_path(item):
    if item.get_uri_scheme() != "file":
        return None
    location = item.get_location()
    return location.get_path() if location is not None else None


def _run(_menu_item, option, path):
    subprocess.Popen(["nimbrel", option, path], close_fds=True)


class NimbrelMenuProvider(GObject.GObject, Nautilus.MenuProvider):
    # Nautilus 43 passes (files); older versions (window, files).
    def get_file_items(self, *args):
        files = args[-1]
        if len(files) != 1:
            return []
        path = _local_path(files[0])
        if not path:
            return []
        top = Nautilus.MenuItem(name="Nimbrel::Menu", label="Nimbrel")
        submenu = Nautilus.Menu()
        top.set_submenu(submenu)
        english = _english()
        for name, russian, english_label, option in ACTIONS:
            item = Nautilus.MenuItem(name="Nimbrel::" + name, label=english_label if english else russian)
            item.connect("activate", _run, option, path)
            submenu.append_item(item)
        return [top]
