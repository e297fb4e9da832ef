#!/usr/bin/env python3
"""The desktop player's start-up, measured as the web edition's is (bench/web/threads.md): from the
process's start to the moment the content server has served the home screen's pictures (the first
three of the sample's first category), with a fresh data folder each run, offscreen.

    bench/scripts/desktop_startup.py [BUILD_DIR] [RUNS]      (default build/release, 7)
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

build = sys.argv[1] if len(sys.argv) > 1 else "build/release"
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 7
root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
server_bin = os.path.join(build, "tools/content-server/content-server")
player_bin = os.path.join(build, "src/mod-catalog")
PICTURES = 3

times = []
for run in range(runs):
    with tempfile.TemporaryDirectory() as tmp:
        settings = json.load(open(os.path.join(root, "samples/settings.json")))
        server_settings = os.path.join(tmp, "server.json")
        with open(server_settings, "w") as f:
            json.dump(settings, f)
        os.chmod(server_settings, 0o600)
        server = subprocess.Popen([server_bin, "--port", "0", "--settings", server_settings,
                                   os.path.join(root, "samples/appfolder")],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        port = int(server.stdout.readline())
        settings["ApiBaseUrl"] = settings["ContentBaseUrl"] = "http://127.0.0.1:%d" % port
        player_settings = os.path.join(tmp, "player.json")
        with open(player_settings, "w") as f:
            json.dump(settings, f)
        os.chmod(player_settings, 0o600)
        env = dict(os.environ, SDL_VIDEODRIVER="dummy", SDL_AUDIODRIVER="dummy")
        started = time.monotonic()
        player = subprocess.Popen([player_bin, "--settings", player_settings, "--headless", "--data-dir",
                                   os.path.join(tmp, "data"), "--screenshot", os.path.join(tmp, "s.png"),
                                   "--after", "10"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  env=env)
        seen = 0
        for line in server.stderr:
            if '"/images/' in line:
                seen += 1
                if seen == PICTURES:
                    times.append((time.monotonic() - started) * 1000)
                    break
        player.kill()
        server.kill()
        player.wait()
        server.wait()

times.sort()
print("desktop start-up to the home screen's %d pictures served, %d runs: median %.0f ms, min %.0f, max %.0f"
      % (PICTURES, runs, statistics.median(times), times[0], times[-1]))
