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


def test_render_reads_arrays_where_they_lie(render_tool, tmp_path):
    rng = np.random.default_rng(8)
    parent = rng.integers(0, 256, (30, 40, 4), np.uint8)
    source, destination = parent[1:10, 2:13], parent[12:21, 20:31]  # 11 x 9 each
    before = parent.copy()
    output = tessoran.render("alpha_over", source=source, destination=destination)
    expected = destination.copy()
    tessoran.composite_over(source, expected)
    tessoran.assert_same(expected, output)
    assert np.array_equal(parent, before)  # the inputs are read, never written

    blurred = tessoran.render("box_blur", input=source, radius=2, passes=1)
    tessoran.assert_same(render_tool(["box_blur", "--size", "11x9", "--radius", "2", "--passes",
                                      "1", "--input", write_raw(tmp_path / "in.raw", source)],
                                     (11, 9)), blurred)

    atlas = rng.integers(0, 256, (20, 30), np.uint8)[2:18, 3:27]  # 24 x 16
    quads = [(0, 0, 0, 0, 24, 16), (10, 9, 4, 4, 8, 8, (9, 200, 9, 128))]
    glyphs = tessoran.render("glyph_atlas", atlas=atlas, quads=quads, tint=(200, 100, 50, 255))
    (tmp_path / "quads.txt").write_text("0,0,0,0,24,16\n10,9,4,4,8,8,9,200,9,128\n")
    tessoran.assert_same(render_tool(["glyph_atlas", "--atlas", write_raw(tmp_path / "a.raw", atlas),
                                      "--atlas-size", "24x16", "--quads", str(tmp_path / "quads.txt"),
                                      "--tint", "200,100,50,255"], (64, 48)), glyphs)
    tessoran.assert_same(glyphs, tessoran.render("glyph_atlas", atlas=atlas, tint=(200, 100, 50, 255),
                                                 quads_file=tmp_path / "quads.txt"))

    (tmp_path / "rects.txt").write_text("1,1,5,5\n6,6,3,3\n")
    tessoran.assert_same(tessoran.render("damage_rect", rects=[(1, 1, 5, 5), (6, 6, 3, 3)]),
                         tessoran.render("damage_rect", rects_file=str(tmp_path / "rects.txt")))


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
