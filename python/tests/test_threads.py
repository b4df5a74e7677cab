"""Calls from several Python threads at once, each on its own arrays and some on one shared
read-only source, give what one call alone gives; long operations let other threads run."""

import sys
import threading

import numpy as np
import pytest

import tessoran


def test_concurrent_calls_agree_with_a_lone_call():
    rng = np.random.default_rng(11)
    source = rng.integers(0, 256, (300, 400, 4), np.uint8)
    source.flags.writeable = False
    blurred = source.copy()
    tessoran.box_blur(blurred, 5, 2, route="reference")
    composed = source[::-1].copy()
    tessoran.composite_over(source, composed, route="reference")
    failures = []

    def work(index):
        try:
            for _ in range(3):
                image = source.copy()
                tessoran.box_blur(image, 5, 2, threads=1 + index % 3)
                tessoran.assert_same(blurred, image)
                dest = source[::-1].copy()
                tessoran.composite_over(source, dest, threads=2)
                tessoran.assert_same(composed, dest)
                tessoran.assert_same(tessoran.render("gradient", size=(97, 31)),
                                     tessoran.render("gradient", size=(97, 31), route="fast"))
        except Exception as e:  # reported on the main thread
            failures.append(f"thread {index}: {e!r}")

    threads = [threading.Thread(target=work, args=(i,)) for i in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


# Each long operation and its arguments, made beforehand (numpy itself releases the GIL while it
# copies a big array), big enough to keep it busy for a while.
def big():
    return np.zeros((2000, 2000, 4), np.uint8)


LONG_CALLS = {
    "composite_over": lambda: (tessoran.composite_over, (big(), big())),
    "gradient_fill": lambda: (tessoran.gradient_fill, (big(),)),
    "rounded_rect_masks": lambda: (tessoran.rounded_rect_masks, (
        np.zeros((2000, 2000), np.uint8), np.zeros((2000, 2000), np.uint8),
        (10, 10, 1900, 1900, 300), (5, 5, 1910, 1910, 310))),
    "box_blur": lambda: (tessoran.box_blur, (big(), 8, 3)),
    "glyph_blit": lambda: (tessoran.glyph_blit, (
        big(), np.full((64, 64), 200, np.uint8),
        [(x, y, 0, 0, 64, 64, (1, 2, 3, 200)) for x in range(0, 1950, 16) for y in (0, 900)])),
    "paint_damage_rects": lambda: (tessoran.paint_damage_rects, (big(), [(0, 0, 2000, 2000)] * 8)),
    "compare": lambda: (tessoran.compare, (big(), big())),
    "render": lambda: (tessoran.render, ("box_blur",)),
}


@pytest.mark.parametrize("name", LONG_CALLS)
def test_long_operations_release_the_gil(name):
    # With a switch interval this long, a thread that holds the GIL keeps it until it blocks or
    # releases it. The worker repeats the operation until the main thread has run again, which
    # it can do before the worker ends only if the operation released the GIL.
    interval = sys.getswitchinterval()
    sys.setswitchinterval(100.0)
    try:
        started = threading.Event()
        state = {"main_ran": False, "done": False}

        function, arguments = LONG_CALLS[name]()
        keywords = {} if name in ("compare", "render") else {"route": "reference"}

        def worker():
            started.set()
            for _ in range(40):
                if state["main_ran"]:
                    break
                function(*arguments, **keywords)
            state["done"] = True

        t = threading.Thread(target=worker)
        t.start()
        started.wait()
        state["main_ran"] = True
        ran_during_the_calls = not state["done"]
        t.join()
    finally:
        sys.setswitchinterval(interval)
    assert ran_during_the_calls
