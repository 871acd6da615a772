"""Drives the map's trains round its nodes: "train1", "train2", ... each go
from "node1" to "node2" and so on, and back to "node1" after the last."""

from zklib import server


def named(game, prefix):
    """The map's entities prefix + 1, prefix + 2, ... up to the first gap."""
    found = []
    while True:
        capsule = game.get_entity('%s%d' % (prefix, len(found) + 1))
        if capsule is None:
            return found
        found.append(server.Entity(capsule))


class Trains:
    def __init__(self, game):
        self.trains = named(game, 'train')
        self.nodes = named(game, 'node')
        self.targets = [0] * len(self.trains)

    def update(self):
        if not self.nodes:
            return
        for i, train in enumerate(self.trains):
            # False means arrived: head for the next node.
            if not train.set_node(self.nodes[self.targets[i]]):
                self.targets[i] = (self.targets[i] + 1) % len(self.nodes)
