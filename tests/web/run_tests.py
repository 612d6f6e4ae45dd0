"""Browser tests of the web build: the page in headless Chromium (SwiftShader), driven over the
DevTools protocol with emulated touches and device orientation, read through the page's test hook
(window.larkspan: the game's report as JSON, the store's acknowledged writes, widget rectangles).

One browser profile for the whole run, so the steps follow a player: the first start's consent
screen, the main menu, the garage, a ride with fingers on GAS and the steering buttons, a ride
steered by tilt, a reload that must keep progress and the consent choice, and the layouts of a
phone held both ways. Each step waits for the state it checks, never for a length of time.

  run_tests.py --root build-web [--docs DIR]   (--docs: also write the screenshots there)
"""

import argparse
import math
import os
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import webpage  # noqa: E402

PORTRAIT = (412, 732)
LANDSCAPE = (732, 412)
HUD = ["Accelerate Button", "Brake Button", "Left Button", "Right Button", "Nitro Button", "Pause Button"]


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def picture_stats(png):
    """(width, height, distinct colours in a sample, function giving the RGB at a CSS point)."""
    w, h, ch, rows = webpage.decode_png(png)
    colours = set()
    for y in range(0, h, 3):
        row = rows[y]
        for x in range(0, w, 3):
            i = x * ch
            colours.add((row[i], row[i + 1], row[i + 2]))

    def at(x, y):
        x = min(max(int(x), 0), w - 1)
        y = min(max(int(y), 0), h - 1)
        i = x * ch
        return tuple(rows[y][i:i + 3])

    return w, h, len(colours), at


def heading(a, b):
    """Heading in degrees of the ground track from position a to b (x, z)."""
    return math.degrees(math.atan2(b[0] - a[0], b[2] - a[2]))


def turn(h0, h1):
    d = (h1 - h0 + 180) % 360 - 180
    return d


def bike(page):
    r = page.report()
    return r.get("bike")


def wait_bike(page, test, what, timeout=60):
    return page.wait_for("(function(){const b = window.larkspan.report().bike; return b && (%s) ? b : null})()" % test,
                         what, timeout)


def inside_and_apart(page, names, size):
    rects = {}
    for n in names:
        r = page.widget(n)
        if r is None:
            continue
        rects[n] = r
        check(r["x"] >= -0.5 and r["y"] >= -0.5 and r["x"] + r["width"] <= size[0] + 0.5 and
              r["y"] + r["height"] <= size[1] + 0.5, "%s lies outside the %dx%d viewport: %s" % (n, size[0], size[1], r))
    items = list(rects.items())
    for i in range(len(items)):
        for j in range(i + 1, len(items)):
            (na, a), (nb, b) = items[i], items[j]
            overlap = (min(a["x"] + a["width"], b["x"] + b["width"]) - max(a["x"], b["x"]) > 1 and
                       min(a["y"] + a["height"], b["y"] + b["height"]) - max(a["y"], b["y"]) > 1)
            check(not overlap, "%s and %s overlap at %dx%d: %s %s" % (na, nb, size[0], size[1], a, b))
    return rects


def start_ride(page, timeout=180):
    """From the garage into a ride, as a player does it: RIDE, and an advert that comes up (before
    the ride or behind its loading panel) closed with its close button once its countdown is over
    (it takes the touches until then); RIDE again if the advert left the garage on screen. Returns
    once the HUD has been up, with no loading panel and no advert, for 30 frames."""
    deadline = time.monotonic() + timeout
    calm_since = None
    tapped_at = -1000
    st = None
    while time.monotonic() < deadline:
        st = page.eval("(function(){const l = window.larkspan; const r = l.report(); return {frames: r.frames,"
                       " panels: r.panelsShown, close: !!l.widget('Advert Close'), screen: !!l.widget('Advert Screen'),"
                       " hud: !!l.widget('Accelerate Button'), ride: !!l.widget('Select Button')}})()")
        loading = any(p in st["panels"] for p in ("LoadingPanel", "loading_advert_panel"))
        if st["close"]:
            page.tap("Advert Close")
            calm_since = None
        elif st["screen"] or loading:
            calm_since = None
        elif st["hud"]:
            if calm_since is None:
                calm_since = st["frames"]
            elif st["frames"] - calm_since >= 30:
                return
        elif st["ride"] and st["frames"] - tapped_at > 60:
            page.tap("Select Button")
            tapped_at = st["frames"]
        time.sleep(0.1)
    raise Failure("no ride free of loading panels and adverts (last: %s)\n%s" % (st, page.game_log()))


def stop(page):
    x, y = page.centre("Brake Button")
    page.touches("touchStart", [(3, x, y)])
    try:
        wait_bike(page, "b.speed < 2", "the bike to stop under BRAKE")
    finally:
        page.touches("touchEnd", [])


def adverts_shown(page):
    return sum(page.report()["ads"]["shown"].values())


def drive_and_measure(page, fingers, tries=3, shot=None):
    """Holds `fingers` [(id, widget)] down while the bike covers about 14 m, then brakes to a stop
    (so each stretch starts slow, where steering bites most); returns the turn of its ground track
    over the stretch in degrees (+ to the right) and the bike's state at its end. A stretch during
    which an advert came up (it takes the touches) is ridden again after it."""
    for attempt in range(tries):
        shown = adverts_shown(page)
        points = []
        for fid, name in fingers:
            x, y = page.centre(name)
            points.append((fid, x, y))
            page.touches("touchStart", list(points))

        def after(b, metres):
            p = b["position"]
            return wait_bike(page, "Math.hypot(b.position[0] - %f, b.position[2] - %f) > %f" % (p[0], p[2], metres),
                             "the bike to move %g m" % metres)

        try:
            b0 = after(bike(page), 2)
            b1 = after(b0, 3)
            b2 = after(b1, 6)
            if shot is not None:
                shot.append(page.screenshot())
            b3 = after(b2, 3)
        finally:
            page.touches("touchEnd", [])
        stop(page)
        if adverts_shown(page) == shown and not page.widget("Advert Screen"):
            return turn(heading(b0["position"], b1["position"]), heading(b2["position"], b3["position"])), b3
        print("     an advert came up during the stretch: ridden again")
        start_ride(page)
    raise Failure("adverts came up during %d stretches in a row" % tries)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--docs", help="folder for the screenshots of menu, garage and ride")
    a = ap.parse_args()

    server = webpage.serve(a.root)
    url = "http://127.0.0.1:%d/larkspan.html?args=--seed%%2042" % server.server_address[1]
    browser = webpage.Browser(*PORTRAIT)
    page = browser.page
    results = []
    shots = {}

    def step(name, fn):
        t0 = time.monotonic()
        try:
            fn()
            results.append((name, True, ""))
            print("PASS %-44s %5.1f s" % (name, time.monotonic() - t0), flush=True)
            return True
        except Exception as e:  # every step is reported; a failed one stops the ones after it
            detail = "".join(traceback.format_exception_only(type(e), e)).strip()
            results.append((name, False, detail))
            print("FAIL %-44s %s" % (name, detail), flush=True)
            print("---- game log ----\n" + page.game_log(), flush=True)
            return False

    def start():
        page.phone(*PORTRAIT)
        page.open(url)

    def consent():
        page.wait_for("window.larkspan.widget('Consent Continue Button')", "the consent screen on the first start")
        r = page.report()
        check(r["ads"]["consentOnScreen"], "the consent screen is not on screen at the first start")
        page.tap("Personalised Choice")
        page.tap("Consent Continue Button", "!window.larkspan.report().ads.consentOnScreen", "the consent screen to close")
        prefs = page.report()["preferences"]
        check(prefs.get("npa") == 0, "personalised adverts chosen, but the store says npa=%s" % prefs.get("npa"))

    def menu():
        page.wait_for("window.larkspan.widget('Play Button')", "the main menu")
        # Two frames drawn with the menu: the picture is the menu's.
        f = page.report()["frames"]
        page.wait_for("window.larkspan.report().frames > %d" % (f + 2), "two more frames")
        png = page.screenshot()
        shots["web-menu.png"] = png
        w, h, colours, at = picture_stats(png)
        check((w, h) == PORTRAIT, "screenshot of %dx%d, not the phone's %dx%d" % (w, h, PORTRAIT[0], PORTRAIT[1]))
        check(colours > 150, "the menu picture has only %d colours: not drawn" % colours)
        play = page.widget("Play Button")
        cx, cy = play["x"] + play["width"] / 2, play["y"] + play["height"] / 2
        # The button's face, just inside its left edge (clear of the caption): not the dark backdrop.
        c = at(play["x"] + 6, cy)
        check(sum(c) > 3 * 45, "the Play button's face at (%d, %d) is dark: %s" % (play["x"] + 6, cy, c))
        # Its caption: light text somewhere on the button's middle row.
        row = [at(x, cy) for x in range(int(play["x"]), int(play["x"] + play["width"]))]
        check(any(min(p) > 180 for p in row), "no light caption pixels across the Play button at y=%d" % cy)
        inside_and_apart(page, ["Play Button", "Settings Button", "Quit Button", "Sound Button", "Title"], PORTRAIT)
        # The bundled banner feed and its pictures are read from the page's own files.
        promo = page.wait_for("(function(){const c = window.larkspan.report().crosspromo;"
                              " return c.mainReady && c.main.every(m => m.image !== 'blank') ? c : null})()",
                              "the cross-promotion banners' pictures")
        check(len(promo["main"]) == 4, "%d cross-promotion screens, not 4" % len(promo["main"]))

    def garage():
        page.tap("Play Button", "window.larkspan.widget('Select Button')", "the garage's RIDE button")
        f = page.report()["frames"]
        page.wait_for("window.larkspan.report().frames > %d" % (f + 10), "the garage drawn")
        shots["web-garage.png"] = page.screenshot()
        _, _, colours, _ = picture_stats(shots["web-garage.png"])
        check(colours > 150, "the garage picture has only %d colours" % colours)

    def ride_touch():
        start_ride(page)
        page.wait_for("window.larkspan.widget('Accelerate Button')", "the HUD's GAS button")
        inside_and_apart(page, HUD, PORTRAIT)
        # GAS alone: straight on; then GAS with a second finger on the right steering button.
        moving = []
        straight, b = drive_and_measure(page, [(1, "Accelerate Button")], shot=moving)
        check(b["speed"] > 10, "GAS held: the bike reached only %.1f km/h" % b["speed"])
        shots["web-ride.png"] = moving[-1]
        # To the left: the avenue has more room on that side than on the right.
        left, b = drive_and_measure(page, [(1, "Accelerate Button"), (2, "Left Button")])
        print("     heading change: GAS %.1f deg, GAS + left %.1f deg, speed %.1f" % (straight, left, b["speed"]))
        check(abs(straight) < 8, "GAS alone turned the bike by %.1f deg" % straight)
        check(left < -8, "GAS with the left button turned the bike by %.1f deg" % left)

    def tilt():
        # A fresh ride from the menu, so the bike starts up the open avenue.
        page.tap("Play Button", "window.larkspan.widget('Select Button')", "the garage's RIDE button")
        start_ride(page)
        if page.widget("Left Button"):
            page.tap("Tilt Button", "!window.larkspan.widget('Left Button')", "the steering buttons to give way to tilt")
        page.tilt(beta=0, gamma=0)
        flat, _ = drive_and_measure(page, [(1, "Accelerate Button")])
        page.tilt(beta=0, gamma=-35)
        left, _ = drive_and_measure(page, [(1, "Accelerate Button")])
        page.tilt(beta=0, gamma=0)
        print("     heading change: flat %.1f deg, tilted left %.1f deg" % (flat, left))
        check(abs(flat) < 8, "lying flat, the bike turned by %.1f deg" % flat)
        check(left < -8, "tilted left: the bike turned by %.1f deg" % left)

    def back_gesture():
        # The browser's back is the back key: in a ride it asks the quit question; NO rides on.
        page.eval("history.back()")
        page.wait_for("window.larkspan.report().panelsShown.includes('Quit_panel')", "the quit question after back")
        page.tap("Quit No Button", "!window.larkspan.report().panelsShown.includes('Quit_panel')", "the quit question to close")

    kept = {}

    def reload_keeps():
        before = page.report()["preferences"]
        check(before, "nothing stored before the reload")
        # Acknowledged: every write is on IndexedDB.
        page.wait_for("(function(){const s = window.larkspan.store(); return s.written > 0 && s.durable >= s.written})()",
                      "the store's writes to be acknowledged")
        kept.update(before)
        page.reload()
        page.wait_for("window.larkspan.widget('Play Button')", "the main menu after the reload")
        after = page.report()
        # The banner slots (IAS_ADSlot_N) move on to their next candidate at every start, by design.
        lost = {k: v for k, v in before.items() if not k.startswith("IAS_ADSlot_") and after["preferences"].get(k) != v}
        check(not lost, "lost across the reload: %s (now %s)" % (lost, after["preferences"]))

    def consent_sticks():
        r = page.report()
        check(not r["ads"]["consentOnScreen"] and not r["ads"]["consentShown"],
              "the consent screen came back after the reload")
        check(r["ads"]["npa"] == 0, "the consent choice in use after the reload is npa=%s" % r["ads"]["npa"])

    def landscape():
        # In the ride: the HUD turned with the phone.
        page.phone(*LANDSCAPE)
        page.wait_for("(function(){const r = window.larkspan.widget('Accelerate Button');"
                      " return r && r.x + r.width <= %d && r.y + r.height <= %d})()" % LANDSCAPE,
                      "the HUD laid out for landscape")
        inside_and_apart(page, HUD + ["Tilt Button"], LANDSCAPE)
        # The menu after a start in landscape.
        page.reload()
        page.wait_for("window.larkspan.widget('Play Button')", "the main menu in landscape")
        inside_and_apart(page, ["Play Button", "Settings Button", "Quit Button", "Sound Button", "Title"], LANDSCAPE)

    def damaged_store():
        # A store file that is not one: moved aside with an error line, the game starts from defaults.
        page.eval("new Promise(function (done) { Module.FS.writeFile('/save/prefs.json', '{\"format\": \"larkspan-prefs\", ');"
                  " Module.FS.syncfs(false, function (err) { done(!err); }); })")
        page.reload()
        page.wait_for("window.larkspan.widget('Consent Continue Button')", "the consent screen of a fresh store")
        log = page.report()["log"]
        lines = [e["text"] for e in log if e["level"] == "error" and "moved aside to /save/prefs.json.corrupt-" in e["text"]]
        check(lines, "no error line about the damaged store being moved aside:\n" + page.game_log())
        names = page.eval("Module.FS.readdir('/save')")
        check(any(n.startswith("prefs.json.corrupt-") for n in names), "no prefs.json.corrupt-* in /save: %s" % names)
        aside = [n for n in names if n.startswith("prefs.json.corrupt-")][0]
        check(page.eval("Module.FS.readFile('/save/%s', {encoding: 'utf8'})" % aside) == '{"format": "larkspan-prefs", ',
              "the damaged file was not kept as it was")

    def second_tab():
        # One tab owns the saved folder; a second one plays from memory and says so.
        tab = browser.new_tab()
        try:
            tab.phone(*PORTRAIT)
            tab.open(url)
            tab.wait_for("window.larkspan.report().log.some(e => e.level === 'error' &&"
                         " e.text.includes('in use by the game in another tab'))", "the second tab's in-use line")
            check(not tab.eval("window.larkspan.store().open"), "the second tab opened the saved store for writing")
        finally:
            tab.close()
        check(page.eval("window.larkspan.store().open"), "the first tab lost its store")

    steps = [("page loads and the game starts", start), ("consent screen first, choice taken", consent),
             ("main menu drawn (screenshot pixels)", menu), ("tap PLAY opens the garage", garage),
             ("ride: GAS and steering by touch", ride_touch), ("reload keeps progress", reload_keeps),
             ("consent choice sticks", consent_sticks), ("ride: tilt steers in tilt mode", tilt),
             ("browser back is the back key", back_gesture),
             ("landscape layout: HUD and menu fit", landscape), ("damaged store moved aside", damaged_store),
             ("a second tab leaves the saved progress alone", second_tab)]
    try:
        for name, fn in steps:
            if not step(name, fn):
                break
    finally:
        browser.close()
        server.shutdown()
    if a.docs:
        os.makedirs(a.docs, exist_ok=True)
        for name, png in shots.items():
            with open(os.path.join(a.docs, name), "wb") as f:
                f.write(png)
        print("screenshots: %s" % ", ".join(os.path.join(a.docs, n) for n in shots))
    failed = [n for n, ok, _ in results if not ok]
    ran = len(results)
    print("%d of %d browser steps passed%s" % (ran - len(failed), len(steps), "" if ran == len(steps) else
                                                 " (%d not run)" % (len(steps) - ran)))
    return 0 if not failed and ran == len(steps) else 1


if __name__ == "__main__":
    sys.exit(main())
