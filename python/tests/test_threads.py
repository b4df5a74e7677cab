"""Calls from several Python threads at once, each on its own arrays and some on one shared
read-only source, give what one call alone gives."""

import threading

import numpy as np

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
