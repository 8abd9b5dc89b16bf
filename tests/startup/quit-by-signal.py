#!/usr/bin/env python3
"""The standalone application started without a display on a file, then ended by SIGTERM or
SIGINT (Ctrl+C) once the file has loaded: it must save its state as closing the window does
(the settings name the file) and end cleanly (exit code 0), also when a second signal follows at
once, as `timeout` sends one to the command and one to its process group.

    quit-by-signal.py PATH/TO/Quorvel

Loaded means: the application has read the file to its end and closed it, and then its worker
thread sleeps with no other thread beside it, which it does only between jobs (the engine's
threads live only inside a job). Each wait has a generous deadline; none stands in for it.
"""
import ctypes
import os
import select
import signal
import subprocess
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from settings import saved_track  # noqa: E402

IN_CLOSE_NOWRITE = 0x10
DEADLINE = 60.0


def write_song(path: str) -> None:
    with wave.open(path, "wb") as out:
        out.setnchannels(2)
        out.setsampwidth(2)
        out.setframerate(44100)
        frame = (1000).to_bytes(2, "little", signed=True) * 2
        quiet = (0).to_bytes(2, "little") * 2
        out.writeframes((frame * 20 + quiet * 20) * 2205)  # 2 s of a 1102.5 Hz square wave


def wait_for_close(watch_fd: int, process: subprocess.Popen) -> bool:
    end = time.monotonic() + DEADLINE
    while time.monotonic() < end and process.poll() is None:
        ready, _, _ = select.select([watch_fd], [], [], 0.5)
        if ready:
            os.read(watch_fd, 4096)
            return True
    return False


def worker_idle(pid: int) -> bool:
    """Only the worker beside the main thread, and it sleeps."""
    try:
        tasks = [t for t in os.listdir(f"/proc/{pid}/task") if int(t) != pid]
        if len(tasks) != 1:
            return False
        with open(f"/proc/{pid}/task/{tasks[0]}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "S"
    except (FileNotFoundError, ProcessLookupError):
        return False


def run(app: str, folder: str, signals: tuple) -> str:
    name = "+".join(signal.Signals(s).name for s in signals)
    home = os.path.join(folder, name)
    settings = os.path.join(home, ".config", "Quorvel", "Quorvel.settings")
    song = os.path.join(folder, f"song-{name}.wav")
    write_song(song)

    libc = ctypes.CDLL(None, use_errno=True)
    watch_fd = libc.inotify_init1(os.O_CLOEXEC)
    if watch_fd < 0 or libc.inotify_add_watch(watch_fd, song.encode(), IN_CLOSE_NOWRITE) < 0:
        return f"{name}: cannot watch the song"

    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "XDG_CONFIG_HOME")}
    env["HOME"] = home
    process = subprocess.Popen([app, song], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        if not wait_for_close(watch_fd, process):
            return f"{name}: the application never read the song"
        end = time.monotonic() + DEADLINE
        while not worker_idle(process.pid):
            if time.monotonic() > end or process.poll() is not None:
                return f"{name}: the worker never finished its job"
            time.sleep(0.01)

        for signal_number in signals:
            process.send_signal(signal_number)
        code = process.wait(timeout=DEADLINE)
    except subprocess.TimeoutExpired:
        return f"{name}: the application did not end"
    finally:
        os.close(watch_fd)
        if process.poll() is None:
            process.kill()
            process.wait()

    if code != 0:
        return f"{name}: exit code {code}: {process.stderr.read().decode(errors='replace')}"
    if not os.path.exists(settings):
        return f"{name}: no settings were saved"
    try:
        named = saved_track(settings)
    except StopIteration:
        return f"{name}: the settings hold no saved state"
    if named != song:
        return f"{name}: the saved state names '{named}', not '{song}'"
    print(f"ok   {name}: saved the song and ended with 0")
    return ""


def main() -> int:
    failures = 0
    with tempfile.TemporaryDirectory(prefix="quorvel-quit-") as folder:
        for signals in ((signal.SIGTERM,), (signal.SIGINT,), (signal.SIGINT, signal.SIGINT)):
            failure = run(sys.argv[1], folder, signals)
            if failure:
                print("FAIL " + failure)
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
