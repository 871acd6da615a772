"""Capture the intel: two teams score by kills and by bringing the enemy
intel home; the map's timer or the capture limit ends the round, and the
next map of the rotation begins."""

import os

from zklib import constants, server

import maps
import trains

FIRST_MAP = 'republic'
KILL_SCORE = 1
CAPTURE_SCORE = 10
CAPTURE_LIMIT = 3
TEAMS = (constants.TEAM_1, constants.TEAM_2)
TEAM_NAMES = {constants.TEAM_1: 'Greenites', constants.TEAM_2: 'Bluekins'}


class Game(server.Server):
    def __init__(self, capsule):
        super().__init__(capsule)
        # Naming a master server is what registers the server there.
        self.master = bool(os.environ.get('ZK_MASTER_HOST'))
        self.name = os.environ.get('ZK_SERVER_NAME', 'Zandrel Korvash server')
        self.max_crates = 4
        self.crate_spawn_time = 20.0
        self.rotation = maps.Rotation(FIRST_MAP)
        self.scores = dict.fromkeys(TEAMS, 0)
        self.captures = dict.fromkeys(TEAMS, 0)
        self.round_over = False
        self.playing = False
        self.trains = None

    def on_start(self):
        self.next_map()

    def update(self, dt):
        # A round ends here, never inside a handler.
        if self.playing and (self.round_over or self.get_map_time() <= 0):
            self.end_round()
        self.trains.update()

    def create_character(self, capsule):
        return Player(capsule, self)

    def on_intel_return(self):
        self.send_chat('The intel has returned to its base')

    def score(self, team, points):
        self.scores[team] += points

    def capture(self, team):
        self.captures[team] += 1
        self.score(team, CAPTURE_SCORE)
        if self.captures[team] >= CAPTURE_LIMIT:
            self.round_over = True

    def end_round(self):
        self.play_sound('roundend', 1)
        first, second = (self.scores[team] for team in TEAMS)
        if first == second:
            self.send_chat('The round is a draw, %d to %d' % (first, second))
        else:
            winner = TEAMS[0] if first > second else TEAMS[1]
            self.send_chat('The %s win the round, %d to %d'
                           % (TEAM_NAMES[winner], max(first, second), min(first, second)))
        self.next_map()

    def next_map(self):
        self.scores = dict.fromkeys(TEAMS, 0)
        self.captures = dict.fromkeys(TEAMS, 0)
        self.round_over = False
        self.playing = False
        for name in self.rotation.next():
            if self.set_map(name):
                self.rotation.loaded(name)
                self.send_chat('Now playing %s' % self.get_map_name())
                self.playing = True
                break
        else:
            print('No map to play in %s' % maps.FOLDER)
        self.trains = trains.Trains(self)


class Player(server.Character):
    def __init__(self, capsule, game):
        super().__init__(capsule)
        self.game = game

    def on_hit(self, attacker):
        # No damage between team-mates; one's own rocket still hurts.
        return attacker is None or attacker is self or attacker.get_team() != self.get_team()

    def on_death(self, killer=None):
        if killer is None or killer is self or killer.get_team() == self.get_team():
            return
        killer.set_score(killer.get_score() + KILL_SCORE)
        self.game.score(killer.get_team(), KILL_SCORE)

    def on_intel_capture(self):
        team = self.get_team()
        self.set_score(self.get_score() + CAPTURE_SCORE)
        self.game.capture(team)
        self.game.play_sound('capture', 0)
        self.game.send_chat('%s captured the intel for the %s'
                            % (self.get_name(), TEAM_NAMES[team]))
        return True

    def on_destroy(self):
        pass

    def on_chat(self, text, sample):
        return True

    def on_team_chat(self, text, sample):
        return True

    def on_team(self, team):
        return True

    def on_intel_pickup(self):
        return True

    def on_intel_lose(self):
        pass
