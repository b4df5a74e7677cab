"""compare and assert_same, whose report is the one tessoran_compare prints."""

import subprocess

import numpy as np
import pytest

import tessoran
from conftest import write_raw


def test_comparison_fields():
    reference = tessoran.render("gradient", size=(64, 48))
    candidate = reference.copy()
    candidate[5, 17, 0] = 71  # 68 in the reference
    candidate[9, 30, 2] = 126
    c = tessoran.compare(reference, candidate)
    assert (c.differing, c.max_difference, c.matches, bool(c)) == (2, 3, False, False)
    assert (c.first.x, c.first.y) == (17, 5)
    assert c.first.reference == (68, 27, 128, 255)
    assert c.first.candidate == (71, 27, 128, 255)
    assert c.box == (17, 5, 14, 5)
    within = tessoran.compare(reference, candidate, tolerance=3)
    assert (within.matches, within.differing, within.max_difference) == (True, 0, 3)
    assert within.first is None and within.box is None


def test_assert_same_message_is_the_compare_tools_report(compare_tool, tmp_path):
    reference = tessoran.render("gradient", size=(64, 48))
    candidate_parent = np.zeros((60, 80, 4), np.uint8)
    candidate = candidate_parent[4:52, 9:73]
    candidate[...] = reference
    candidate[5, 17, 0] = 71
    with pytest.raises(AssertionError) as error:
        tessoran.assert_same(reference, candidate)
    done = subprocess.run(
        [compare_tool, write_raw(tmp_path / "r.raw", reference),
         write_raw(tmp_path / "c.raw", candidate), "--size", "64x48"],
        capture_output=True, text=True)
    assert done.returncode == 1
    assert str(error.value) == done.stdout.rstrip("\n")
    assert str(error.value) == (
        "64x48, tolerance 0: 1 pixel differs, largest channel difference 3\n"
        "first differing pixel (17, 5): reference 68,27,128,255, candidate 71,27,128,255\n"
        "differing pixels within columns 17 .. 17, rows 5 .. 5")
    tessoran.assert_same(reference, candidate, tolerance=3)  # within it: no error
    assert str(tessoran.compare(reference, reference)) == \
        "64x48, tolerance 0: match, largest channel difference 0"
