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
        self.played = 0

    def next(self):
        """The names to try, the next map first; empty when there is none."""
        names = in_order(self.first)
        if not names:
            return []
        start = self.played % len(names)
        self.played += 1
        return names[start:] + names[:start]
