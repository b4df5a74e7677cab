"""render and explain, against tessoran_render at the same parameters."""

import numpy as np
import pytest

import tessoran
from conftest import write_raw

# (kernel, keywords, the same as tessoran_render options, the output's size)
CASES = [
    ("alpha_over", {}, [], (32, 32)),
    ("alpha_over", {"size": (40, 9)}, ["--size", "40x9"], (40, 9)),
    ("gradient", {}, [], (640, 480)),
    ("gradient", {"size": (1, 7), "route": "fast"}, ["--size", "1x7", "--route", "fast"], (1, 7)),
    ("rounded_rect", {}, [], (320, 200)),
    ("rounded_rect", {"size": (40, 30), "inner": (5, 5, 30, 20, 4), "outer": (3, 3, 34, 24, 6)},
     ["--size", "40x30", "--inner", "5,5,30,20,4", "--outer", "3,3,34,24,6"], (40, 30)),
    ("box_blur", {}, [], (64, 48)),
    ("box_blur", {"size": (20, 10), "radius": 7, "passes": 5},
     ["--size", "20x10", "--radius", "7", "--passes", "5"], (20, 10)),
    ("glyph_atlas", {}, [], (64, 48)),
    ("glyph_atlas", {"size": (30, 20), "fill": (1, 2, 3, 255), "tint": (200, 100, 50, 255),
                     "quads": [(2, 3, 0, 0, 10, 10), (10, 5, 4, 4, 12, 12, (9, 9, 9, 128))]},
     ["--size", "30x20", "--fill", "1,2,3,255", "--tint", "200,100,50,255",
      "--quad", "2,3,0,0,10,10", "--quad", "10,5,4,4,12,12,9,9,9,128"], (30, 20)),
    ("damage_rect", {}, [], (100, 48)),
    ("damage_rect", {"size": (30, 30), "rects": [(1, 1, 5, 5), (6, 6, 3, 3), (20, -4, 40, 8)]},
     ["--size", "30x30", "--rect", "1,1,5,5", "--rect", "6,6,3,3", "--rect", "20,-4,40,8"],
     (30, 30)),
]
IDS = [f"{k}-{i}" for i, (k, _, _, _) in enumerate(CASES)]


@pytest.mark.parametrize("kernel,keywords,options,size", CASES, ids=IDS)
def test_render_is_what_the_tool_renders(render_tool, kernel, keywords, options, size):
    output = tessoran.render(kernel, **keywords)
    assert output.shape == (size[1], size[0], 4) and output.dtype == np.uint8
    tessoran.assert_same(render_tool([kernel, *options], size), output)


def test_render_reads_input_files(render_tool, tmp_path):
    rng = np.random.default_rng(7)
    source = write_raw(tmp_path / "s.raw", rng.integers(0, 256, (9, 11, 4), np.uint8))
    padded = np.zeros((9, 16, 4), np.uint8)  # rows padded to 64 bytes
    padded[:, :11] = rng.integers(0, 256, (9, 11, 4), np.uint8)
    destination = write_raw(tmp_path / "d.raw", padded)
    output = tessoran.render("alpha_over", size=(11, 9), source=tmp_path / "s.raw",
                             destination=destination, destination_pitch=64)
    expected = padded[:, :11].copy()
    tessoran.composite_over(np.fromfile(source, np.uint8).reshape(9, 11, 4), expected)
    tessoran.assert_same(expected, output)
    tessoran.assert_same(render_tool(["alpha_over", "--size", "11x9", "--source", source,
                                      "--destination", destination, "--destination-pitch", "64"],
                                     (11, 9)), output)


@pytest.mark.parametrize("kernel,keywords,options,x,y", [
    ("alpha_over", {}, [], 5, 3),
    ("gradient", {"size": (64, 48)}, ["--size", "64x48"], 17, 5),
    ("rounded_rect", {}, [], 12, 13),
    ("box_blur", {"radius": 2}, ["--radius", "2"], 0, 47),
    ("glyph_atlas", {}, [], 17, 5),
    ("damage_rect", {"rects": [(3, 3, 4, 4)]}, ["--rect", "3,3,4,4"], 4, 4),
])
def test_explain_is_what_the_tool_explains(explain_tool, kernel, keywords, options, x, y):
    text = tessoran.explain(kernel, x, y, **keywords)
    printed = explain_tool([kernel, *options], x, y)
    # The tool prints the render's lines, then "pixel (x, y):" and the explanation indented.
    lines = printed.splitlines()
    start = lines.index(f"pixel ({x}, {y}):") + 1
    assert text.splitlines() == [line[2:] for line in lines[start:]]
    assert len(text.splitlines()) >= 2
