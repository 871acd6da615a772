"""The game the server runs out of the box: capture the intel."""

import game


def create_server(capsule):
    return game.Game(capsule)
