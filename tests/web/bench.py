"""Frame rate of the page in a city ride: headless Chromium drawing with SwiftShader (software
WebGL 2) in a 412 x 732 phone viewport, the bike held at full throttle up the avenue. The figure is
frames over real time as the game itself counts them (its report), over a stretch of ride after
the start-up, the loading panel and any advert are done.

  bench.py --root build-web [--seconds 15] [--native build/larkspan]

With --native, the desktop program's frame rate on the same ride and size (Mesa's software GL on
a virtual display, through xvfb-run) is printed beside it.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_tests  # noqa: E402
import webpage  # noqa: E402

WIDTH, HEIGHT = 412, 732


def page_fps(root, seconds):
    server = webpage.serve(root)
    browser = webpage.Browser(WIDTH, HEIGHT)
    page = browser.page
    try:
        page.phone(WIDTH, HEIGHT)
        page.open("http://127.0.0.1:%d/larkspan.html?args=--seed%%2042" % server.server_address[1])
        page.wait_for("window.larkspan.widget('Consent Continue Button')", "the consent screen")
        page.tap("Consent Continue Button", "!window.larkspan.report().ads.consentOnScreen", "the consent screen to close")
        page.tap("Play Button", "window.larkspan.widget('Select Button')", "the garage")
        run_tests.start_ride(page)
        x, y = page.centre("Accelerate Button")
        page.touches("touchStart", [(1, x, y)])
        # Frames and real time from the game's own clock, sampled twice; a long enough stretch
        # that the page's start-up is long over.
        r0 = page.report()
        t0 = time.monotonic()
        while time.monotonic() - t0 < seconds:
            time.sleep(0.5)
        r1 = page.report()
        page.touches("touchEnd", [])
        frames = r1["frames"] - r0["frames"]
        real = r1["realTime"] - r0["realTime"]
        return frames / real if real > 0 else 0.0, frames, real, r1["bike"]["speed"]
    finally:
        browser.close()
        server.shutdown()


def native_fps(binary, seconds):
    if not shutil.which("xvfb-run"):
        return None, "xvfb-run is not installed"
    home = tempfile.mkdtemp(prefix="larkspan-bench-")
    try:
        script = os.path.join(home, "ride.txt")
        with open(script, "w") as f:
            f.write("0 AdsPersonlize.Continue\n1 Play\n3 Play\n6 hold Up\n")
        total = 6 + seconds
        cmd = ["xvfb-run", "-a", "-s", "-screen 0 %dx%dx24" % (WIDTH, HEIGHT), binary, "--data-dir",
               os.path.join(home, "data"), "--width", str(WIDTH), "--height", str(HEIGHT), "--msaa", "1",
               "--seconds", str(total), "--script", script, "--offline", "--report", os.path.join(home, "r.json")]
        env = dict(os.environ, HOME=home, XDG_DATA_HOME=home, XDG_CACHE_HOME=home, SDL_AUDIODRIVER="dummy")
        subprocess.run(cmd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=total + 120)
        with open(os.path.join(home, "r.json")) as f:
            r = json.load(f)
        return r["frames"] / r["realTime"], "whole run, %d frames in %.1f s" % (r["frames"], r["realTime"])
    except (OSError, subprocess.SubprocessError, ValueError, KeyError) as e:
        return None, str(e)
    finally:
        shutil.rmtree(home, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--seconds", type=float, default=15)
    ap.add_argument("--native", help="the desktop program, for its figure beside the page's")
    a = ap.parse_args()
    fps, frames, real, speed = page_fps(a.root, a.seconds)
    print("page, city ride, %dx%d, SwiftShader: %.1f fps (%d frames in %.1f s, bike at %.0f km/h)" % (
        WIDTH, HEIGHT, fps, frames, real, speed))
    if a.native:
        nfps, how = native_fps(a.native, a.seconds)
        if nfps is None:
            print("native: not measured (%s)" % how)
        else:
            print("native, city ride, %dx%d, Mesa software GL (Xvfb): %.1f fps (%s)" % (WIDTH, HEIGHT, nfps, how))
    return 0


if __name__ == "__main__":
    sys.exit(main())
