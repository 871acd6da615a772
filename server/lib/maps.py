"""Which map comes next."""

import os

FOLDER = os.path.join('data', 'maps')


def in_order(first, folder=FOLDER):
    """The maps of the data folder, `first` leading and the others by name."""
    try:
        files = os.listdir(folder)
    except OSError:
        files = []
    names = sorted(name[:-len('.json')] for name in files if name.endswith('.json'))
    if first in names:
        names.remove(first)
        names.insert(0, first)
    return names


class Rotation:
    """Hands out the maps in order, starting again after the last one."""

    def __init__(self, first):
        self.first = first
        self.last = None

    def next(self):
        """The names to try, the one after the last loaded map first; empty
        when there is none."""
        names = in_order(self.first)
        if not names:
            return []
        start = names.index(self.last) + 1 if self.last in names else 0
        start %= len(names)
        return names[start:] + names[:start]

    def loaded(self, name):
        """Counts from `name` on: a map that failed to load is skipped, not
        played twice."""
        self.last = name
