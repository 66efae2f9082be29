#!/usr/bin/python3
"""Drives the real `veska` program through takes whose service fails, and checks that every take ends and that
the bubble says only what is true.

    app_ending.py --veska BIN --fields BIN --out DIR SCENARIO

Runs inside scripts/desktop-session.sh, as app_take.py does (its Desktop, keys and speech). The bubble's status
line and card sentence are read over AT-SPI (their accessible names); its buttons are pressed with the mouse.

Scenarios:
  retry-after-down   the service is down while Ctrl+Alt is held: the take turns to waiting, the keys come up,
                     the service comes back; Retry replays the take, which completes and lands in the field
  close-no-final     the service answers the stop with a normal close and no final: the card "No text came
                     back" offers Retry and Discard and the log says the take failed; Retry replays the take
  close-while-live   the service closes normally while Ctrl+Alt is still held: the bubble leaves "speak now" for
                     the same card at once; after the release, Retry replays the take into the field
  hands-free-drop    a hands-free take (Ctrl+Alt+Space tapped) whose service goes down: it waits while the user
                     goes on speaking, the stopping tap ends it (the card keeps Retry), and Retry replays every
                     second said, the ones after the drop too
  error-keeps-audio  with text and audio kept, an internal error event and a close after the stop: the card
                     says the recording is saved, and it is on disk
  unanswered-stop    the same with a stop the service never answers (the client gives up after 30 s)
  error-not-saved    the error with audio kept when the recording cannot be written: the card says
                     "Something went wrong — your recording couldn't be saved", with Retry and Discard
  slow-service       the service answers the upgrade after 3 s: 0.5 s after the press the bubble already says
                     "Recording — speak now" (screenshot)
Exits 0 when the scenario's checks hold, 1 otherwise, 77 when the desktop is missing.
"""

import json
import os
import subprocess
import time

from app_take import ARROW, SENTENCE, Atspi, Desktop, fail, keys, normalised, run_scenarios, wait_for

SPEAK_NOW = "Recording \u2014 speak now"
SAVED = "Something went wrong \u2014 your recording is saved"
NO_TEXT = "No text came back \u2014 your recording is saved"
NO_TEXT_LINE = "take: failed (code=none, retry allowed): No text came back \u2014 Retry"
NOT_SAVED = "Something went wrong \u2014 your recording couldn't be saved"


def named_nodes(atspi, pid, name):
    app = atspi.app_of(pid)
    if app is None:
        return []
    found = []
    for node in atspi.walk(app):
        try:
            if node.get_name() == name:
                found.append(node)
        except Exception:
            continue
    return found


def press(atspi, pid, name):
    """Clicks the bubble's button `name` where it is drawn, as a user would."""
    nodes = wait_for(lambda: named_nodes(atspi, pid, name), 10, "the button " + name)
    box = nodes[0].get_extents(atspi.m.CoordType.SCREEN)
    if box.width <= 0 or box.height <= 0:
        fail("the button %s has no place on the screen" % name)
    keys("mousemove", str(box.x + box.width // 2), str(box.y + box.height // 2), "click", "1")


def recordings_on_disk(d):
    """(name, size) of every visible file the program keeps recordings in."""
    found = []
    for folder, _, files in os.walk(os.path.join(d.home, "data")):
        for name in files:
            if not name.startswith("."):
                found.append((os.path.relpath(os.path.join(folder, name), d.home),
                              os.path.getsize(os.path.join(folder, name))))
    return sorted(found)


def start(d, connections, **settings):
    d.start_standin(connections=connections)
    d.start_fields()
    d.start_veska("holdCtrlOpt", **settings)


def hold_and_speak(d, wav, hold_s):
    keys("keydown", "ctrl", "alt")
    time.sleep(0.3)
    player = d.play(wav, background=True)
    time.sleep(hold_s)
    player.wait()
    keys("keyup", "ctrl", "alt")


def scenario_retry_after_down(args):
    d = Desktop(args, "retry-after-down")
    try:
        atspi = Atspi()
        # Five attempts find the service down (the take waits after the fifth); the user's Retry finds it up.
        start(d, [{"refuse": True}] * 5 + [{}])
        wav = d.speech()
        keys("keydown", "ctrl", "alt")
        time.sleep(0.3)
        player = d.play(wav, background=True)
        card = wait_for(lambda: (lambda t: t if "Retry" in t and "Discard and start new" in t else None)(
            atspi.texts(d.veska.pid)), 30, "the waiting card while the keys are held")
        shot = d.screenshot("waiting-card.png")
        print("waiting card while held: " + " | ".join(card))
        player.wait()
        keys("keyup", "ctrl", "alt")
        time.sleep(0.5)
        press(atspi, d.veska.pid, "Retry")
        final = wait_for(lambda: atspi.field_text(d.fields_pid), 30, "the replayed take's text in the field")
        said = normalised(final)
        if not said or not normalised(SENTENCE).startswith(said):
            fail("the field holds something else: %r" % final)
        log = wait_for(lambda: (lambda t: t if ("final " + ARROW + " insert") in t else None)(d.log_file()), 10,
                       "the final's route in the log")
        # The stand-in writes a connection's record once the connection is over, which may be a moment after its
        # final reached the field.
        wait_for(lambda: [r for r in d.records() if "start" in r] or None, 10, "the replay's connection record")
        records = [r for r in d.records() if "start" in r]
        if len(records) != 1:
            fail("expected one accepted connection, got %d" % len(records))
        replay = records[0]
        if not replay["start"].get("replay") or not replay["stop"]:
            fail("the accepted connection is not a stopped replay: %s" % json.dumps(replay)[:400])
        refused = [r for r in d.records() if r.get("refused")]
        print("refused attempts: %d; the replay carried %.1f s of audio and its stop" %
              (len(refused), replay["samples"] / 16000.0))
        print("field received: " + final)
        print("screenshot: " + shot)
        if "secret" in log:
            fail("unexpected text in the log")
    finally:
        d.close()


def no_text_card_then_retry(d, atspi):
    """The card for speech that got no text: Retry and Discard, nothing saying "speak now", its log line; Retry
    replays the take (its stop too) into the field."""
    # The card shows before the live view's texts leave the accessibility tree: wait until they have.
    texts = wait_for(lambda: (lambda t: t if NO_TEXT in t and SPEAK_NOW not in t else None)(atspi.texts(d.veska.pid)),
                     20, "the card " + NO_TEXT + " alone")
    shot = d.screenshot("no-text.png")
    print("card: " + " | ".join(texts))
    if "Retry" not in texts or "Discard" not in texts or SPEAK_NOW in texts:
        fail("the card is not the no-text card with Retry and Discard: %s" % " | ".join(texts))
    wait_for(lambda: NO_TEXT_LINE in d.log_file(), 10, "the line " + NO_TEXT_LINE)
    if atspi.field_text(d.fields_pid):
        fail("text reached the field: " + atspi.field_text(d.fields_pid))
    return shot


def replay_lands(d, atspi):
    final = wait_for(lambda: atspi.field_text(d.fields_pid), 30, "the replayed take's text in the field")
    said = normalised(final)
    if not said or not normalised(SENTENCE).startswith(said):
        fail("the field holds something else: %r" % final)
    wait_for(lambda: [r for r in d.records() if "start" in r and r["start"].get("replay")] or None, 10,
             "the replay's connection record")
    replay = [r for r in d.records() if "start" in r and r["start"].get("replay")][0]
    if not replay["stop"]:
        fail("the replay was not stopped: %s" % json.dumps(replay)[:400])
    return final, replay


def scenario_close_no_final(args):
    d = Desktop(args, "close-no-final")
    try:
        atspi = Atspi()
        start(d, [{"at_stop": {"close": [1000, "done"]}}, {}])
        hold_and_speak(d, d.speech(), 1.8)
        shot = no_text_card_then_retry(d, atspi)
        press(atspi, d.veska.pid, "Retry")
        final, _ = replay_lands(d, atspi)
        print("field received after Retry: " + final)
        print("screenshot: " + shot)
    finally:
        d.close()


def scenario_close_while_live(args):
    d = Desktop(args, "close-while-live")
    try:
        atspi = Atspi()
        # No segment is committed before the close: the service has sent no text of the take at all.
        d.start_standin(connections=[{"close_after_frames": [40, 1000, "done"]}, {}], segment_every_words=1000)
        d.start_fields()
        d.start_veska("holdCtrlOpt")
        wav = d.speech()
        keys("keydown", "ctrl", "alt")
        try:
            time.sleep(0.3)
            player = d.play(wav, background=True)
            shot = no_text_card_then_retry(d, atspi)
            player.wait()
        finally:
            keys("keyup", "ctrl", "alt")
        press(atspi, d.veska.pid, "Retry")
        final, replay = replay_lands(d, atspi)
        print("the replay carried %.1f s of audio; field received: %s" % (replay["samples"] / 16000.0, final))
        print("screenshot: " + shot)
    finally:
        d.close()


def recording_streams():
    """How many streams record from the sound server (the desktop keeps some of its own open)."""
    out = subprocess.run(["pactl", "list", "short", "source-outputs"], capture_output=True, text=True).stdout
    return len([line for line in out.splitlines() if line.strip()])


def scenario_hands_free_drop(args):
    d = Desktop(args, "hands-free-drop")
    try:
        atspi = Atspi()
        # Five attempts find the service down (the take waits after the fifth, for half a minute before its own
        # retry); the user's Retry finds it up.
        d.start_standin(connections=[{"refuse": True}] * 5 + [{}])
        d.start_fields()
        d.start_veska("combo")
        wav = d.speech(SENTENCE + " " + SENTENCE)
        at_rest = recording_streams()

        def microphone_open():
            return recording_streams() > at_rest

        keys("key", "ctrl+alt+space")
        started = time.monotonic()
        time.sleep(0.3)
        player = d.play(wav, background=True)
        card = wait_for(lambda: (lambda t: t if "Retry" in t and "Discard and start new" in t else None)(
            atspi.texts(d.veska.pid)), 30, "the waiting card while the user speaks")
        parked = time.monotonic()
        print("waiting card after %.1f s: %s" % (parked - started, " | ".join(card)))
        if not microphone_open():
            fail("the microphone closed when the take began to wait")
        player.wait()
        if time.monotonic() - parked < 2.0:
            fail("the speech ended before the take waited long enough to tell")
        keys("key", "ctrl+alt+space")
        stopped = time.monotonic()
        wait_for(lambda: not microphone_open(), 10, "the stopping tap to close the microphone")
        shot = d.screenshot("waiting-after-stop.png")
        texts = atspi.texts(d.veska.pid)
        if "Cancel" in texts or "Retry" not in texts:
            fail("the stopping tap was read as a new start: %s" % " | ".join(texts))
        press(atspi, d.veska.pid, "Retry")
        final, replay = replay_lands(d, atspi)
        carried = replay["samples"] / 16000.0
        print("recorded %.1f s (tap to tap); the replay carried %.1f s; field received: %s" %
              (stopped - started, carried, final))
        if carried < (stopped - started) - 1.5:
            fail("the replay lacks what was said while the take waited")
        print("screenshot: " + shot)
    finally:
        d.close()


def keeps_audio_after_failure(args, name, at_stop, within_s):
    d = Desktop(args, name)
    try:
        atspi = Atspi()
        start(d, [{"at_stop": at_stop}], storage="keepTextAndAudio")
        hold_and_speak(d, d.speech(), 1.8)
        stopped = time.monotonic()
        wait_for(lambda: SAVED in atspi.texts(d.veska.pid), within_s, "the card " + SAVED)
        print("card after %.1f s: %s" % (time.monotonic() - stopped, " | ".join(atspi.texts(d.veska.pid))))
        shot = d.screenshot("card.png")
        files = recordings_on_disk(d)
        if not any(size > 16000 * 2 for _, size in files):
            fail("no recording on disk while the card says it is saved: %s" % files)
        print("on disk: " + ", ".join("%s (%d bytes)" % f for f in files))
        print("screenshot: " + shot)
        d.close_veska()
        after = recordings_on_disk(d)
        if after != files:
            fail("the recording changed at quit: %s" % after)
        print("after quit: the recording stays")
    finally:
        d.close()


def scenario_error_keeps_audio(args):
    keeps_audio_after_failure(args, "error-keeps-audio",
                              {"error": {"code": "internal", "message": "engine fault"}, "close": [1011, "internal"]},
                              15)


def scenario_unanswered_stop(args):
    keeps_audio_after_failure(args, "unanswered-stop", {"ignore": True}, 45)


def scenario_error_not_saved(args):
    """The recordings folder cannot be made (a file stands in its place, which even root cannot write into)."""
    d = Desktop(args, "error-not-saved")
    try:
        atspi = Atspi()
        os.makedirs(os.path.join(d.home, "data", "Veska"), exist_ok=True)
        with open(os.path.join(d.home, "data", "Veska", "recordings"), "w") as blocker:
            blocker.write("not a folder\n")
        start(d, [{"at_stop": {"error": {"code": "internal", "message": "engine fault"},
                               "close": [1011, "internal"]}}], storage="keepTextAndAudio")
        hold_and_speak(d, d.speech(), 1.8)
        try:
            wait_for(lambda: NOT_SAVED in atspi.texts(d.veska.pid), 15, "the card " + NOT_SAVED)
        finally:
            texts = atspi.texts(d.veska.pid)
            print("bubble texts: " + " | ".join(texts))
        if SAVED in texts or "Retry" not in texts or "Discard" not in texts:
            fail("the card is not the one for a failed write: %s" % " | ".join(texts))
        shot = d.screenshot("card.png")
        print("card: " + NOT_SAVED + " [Retry, Discard]; screenshot: " + shot)
    finally:
        d.close()


def scenario_slow_service(args):
    d = Desktop(args, "slow-service")
    try:
        atspi = Atspi()
        start(d, [{"upgrade_delay_ms": 3000}])
        keys("keydown", "ctrl", "alt")
        time.sleep(0.5)
        shot = d.screenshot("speak-now-0.5s.png")
        texts = atspi.texts(d.veska.pid)
        keys("keyup", "ctrl", "alt")
        if SPEAK_NOW not in texts:
            fail("0.5 s after the press the bubble says: %s" % " | ".join(texts))
        print("0.5 s after the press, while the service has not answered: " + SPEAK_NOW)
        print("screenshot: " + shot)
    finally:
        d.close()


if __name__ == "__main__":
    run_scenarios({
        "retry-after-down": scenario_retry_after_down,
        "close-no-final": scenario_close_no_final,
        "close-while-live": scenario_close_while_live,
        "hands-free-drop": scenario_hands_free_drop,
        "error-keeps-audio": scenario_error_keeps_audio,
        "unanswered-stop": scenario_unanswered_stop,
        "error-not-saved": scenario_error_not_saved,
        "slow-service": scenario_slow_service,
    })
