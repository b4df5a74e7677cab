"""Each general operation, run on strided slices of bigger arrays, against tessoran_render's
output for the same input: the C++ library reached through the tool, not through the module.
Every case also checks that the operation wrote into the caller's memory and nowhere else."""

import contextlib

import numpy as np
import pytest

import tessoran
from conftest import outside, random_image, strided, write_raw

ROUTES = [("reference", 1), ("fast", 1), ("fast", 4), ("opencl", 1), ("cuda", 1)]


@contextlib.contextmanager
def on(route):
    """Runs the operation; a device route that cannot run here skips the case with its reason."""
    try:
        yield
    except RuntimeError as e:
        if route not in ("opencl", "cuda"):
            raise
        pytest.skip(f"route {route} cannot run here: {e}")
ROWS, COLS = slice(3, 40), slice(5, 34)  # a 37 x 29 view of a 50 x 45 array
SIZE = (29, 37)
SIZE_ARG = "29x37"


@pytest.mark.parametrize("route,threads", ROUTES)
def test_composite_over(render_tool, tmp_path, route, threads):
    rng = np.random.default_rng(1)
    source_parent = random_image(rng, 44, 40)
    source = source_parent[2:39, 7:36]
    destination, parent = strided((50, 45, 4), ROWS, COLS)
    destination[...] = random_image(rng, *destination.shape[:2])
    before = parent.copy()
    expected = render_tool(["alpha_over", "--size", SIZE_ARG,
                            "--source", write_raw(tmp_path / "s.raw", source),
                            "--destination", write_raw(tmp_path / "d.raw", destination)], SIZE)
    with on(route):
        tessoran.composite_over(source, destination, route=route, threads=threads)
    tessoran.assert_same(expected, destination)
    assert np.array_equal(outside(parent, ROWS, COLS), outside(before, ROWS, COLS))


@pytest.mark.parametrize("route,threads", ROUTES)
def test_composite_over_in_place_on_the_same_pixels(route, threads):
    rng = np.random.default_rng(2)
    image = random_image(rng, 20, 30)[1:19, 2:28]
    expected = image.copy()
    tessoran.composite_over(image.copy(), expected, route="reference")
    with on(route):
        tessoran.composite_over(image, image, route=route, threads=threads)
    tessoran.assert_same(expected, image)


@pytest.mark.parametrize("route,threads", ROUTES)
def test_gradient_fill(render_tool, route, threads):
    image, parent = strided((50, 45, 4), ROWS, COLS)
    with on(route):
        tessoran.gradient_fill(image, route=route, threads=threads)
    tessoran.assert_same(render_tool(["gradient", "--size", SIZE_ARG], SIZE), image)
    assert (outside(parent, ROWS, COLS) == 0xA5).all()


@pytest.mark.parametrize("route,threads", ROUTES)
def test_rounded_rect_masks(render_tool, route, threads):
    inner, outer = (3, 4, 20, 25, 6), (1, 2, 24, 29, 8)
    t, t_parent = strided((50, 45), ROWS, COLS)
    u, u_parent = strided((50, 45), ROWS, COLS)
    with on(route):
        tessoran.rounded_rect_masks(t, u, inner, outer, route=route, threads=threads)
    # tessoran_render's picture: red the ring's share of the 16 samples, green the inner's.
    picture = np.zeros(t.shape + (4,), dtype=np.uint8)
    ring = np.where(u > t, u.astype(np.int32) - t, 0)
    picture[..., 0] = ring * 255 // 16
    picture[..., 1] = t.astype(np.int32) * 255 // 16
    picture[..., 3] = 255
    expected = render_tool(["rounded_rect", "--size", SIZE_ARG, "--inner", "3,4,20,25,6",
                            "--outer", "1,2,24,29,8"], SIZE)
    tessoran.assert_same(expected, picture)
    assert (outside(t_parent, ROWS, COLS) == 0xA5).all()
    assert (outside(u_parent, ROWS, COLS) == 0xA5).all()
    # The checksum form agrees with the masks: 8u - 5t summed, modulo 2**32.
    term = (8 * u.astype(np.int64) - 5 * t.astype(np.int64)).sum() % 2**32
    assert tessoran.rounded_rect_coverage(*SIZE, inner, outer, route=route) == term


@pytest.mark.parametrize("route,threads", ROUTES)
@pytest.mark.parametrize("with_scratch", [False, True])
def test_box_blur(render_tool, tmp_path, route, threads, with_scratch):
    rng = np.random.default_rng(3)
    image, parent = strided((50, 45, 4), ROWS, COLS)
    image[...] = random_image(rng, *image.shape[:2])
    before = parent.copy()
    expected = render_tool(["box_blur", "--size", SIZE_ARG, "--radius", "3", "--passes", "2",
                            "--input", write_raw(tmp_path / "in.raw", image)], SIZE)
    scratch = np.zeros((40, 35, 4), np.uint8)[2:39, 1:30] if with_scratch else None
    with on(route):
        tessoran.box_blur(image, 3, 2, scratch=scratch, route=route, threads=threads)
    tessoran.assert_same(expected, image)
    assert np.array_equal(outside(parent, ROWS, COLS), outside(before, ROWS, COLS))


@pytest.mark.parametrize("route,threads", ROUTES)
def test_glyph_blit(render_tool, tmp_path, route, threads):
    rng = np.random.default_rng(4)
    atlas_parent = rng.integers(0, 256, size=(30, 40), dtype=np.uint8)
    atlas = atlas_parent[4:24, 3:35]  # 32 x 20
    quads = [(0, 0, 0, 0, 12, 10, (255, 255, 255, 255)),
             (10, 8, 5, 3, 20, 15, (110, 220, 255, 200)),
             (-4, 30, 20, 10, 16, 12, (255, 205, 90, 128))]  # off the left and bottom edges
    target, parent = strided((50, 45, 4), ROWS, COLS)
    target[...] = (20, 24, 52, 255)
    args = ["glyph_atlas", "--size", SIZE_ARG, "--fill", "20,24,52,255",
            "--atlas", write_raw(tmp_path / "atlas.raw", atlas), "--atlas-size", "32x20"]
    for q in quads:
        args += ["--quad", ",".join(map(str, q[:6] + q[6]))]
    with on(route):
        tessoran.glyph_blit(target, atlas, quads, route=route, threads=threads)
    tessoran.assert_same(render_tool(args, SIZE), target)
    assert (outside(parent, ROWS, COLS) == 0xA5).all()


@pytest.mark.parametrize("route,threads", ROUTES)
def test_damage_rects(render_tool, route, threads):
    given = [(-5, -5, 12, 12), (6, 0, 8, 9), (20, 20, 5, 5), (24, 24, 10, 20), (40, 0, 5, 5)]
    clipped = tessoran.clip_damage_rects(given, *SIZE)
    assert clipped.tolist() == [[0, 0, 7, 7], [6, 0, 8, 9], [20, 20, 5, 5], [24, 24, 5, 13]]
    rects = tessoran.coalesce_damage_rects(clipped, route=route)
    # The first two touch and so do the last two; the array form gives the same list.
    assert rects.tolist() == [[0, 0, 14, 9], [20, 20, 9, 17]]
    assert tessoran.coalesce_damage_rects(np.array(clipped, np.int32), route=route).tolist() == \
        rects.tolist()
    assert tessoran.damage_area(rects) == 14 * 9 + 9 * 17
    assert tessoran.damage_rects_touch((0, 0, 2, 2), (2, 2, 1, 1))
    assert not tessoran.damage_rects_touch((0, 0, 2, 2), (3, 0, 1, 1))
    surface, parent = strided((50, 45, 4), ROWS, COLS)
    surface[...] = (9, 9, 9, 255)
    with on(route):
        tessoran.paint_damage_rects(surface, rects, route=route, threads=threads)
    args = ["damage_rect", "--size", SIZE_ARG, "--fill", "9,9,9,255"]
    for r in given:
        args += ["--rect", ",".join(map(str, r))]
    tessoran.assert_same(render_tool(args, SIZE), surface)
    assert (outside(parent, ROWS, COLS) == 0xA5).all()


def test_memory_not_owned_by_numpy_is_written_in_place():
    # A bytearray seen through numpy: the operation writes into the bytearray itself.
    buffer = bytearray(3 * 5 * 4)
    image = np.frombuffer(buffer, dtype=np.uint8).reshape(3, 5, 4)
    tessoran.gradient_fill(image)
    assert buffer[4 * 4:4 * 4 + 4] == bytes((255, 0, 128, 255))  # pixel (4, 0)
    assert buffer[-4:] == bytes((255, 255, 128, 255))


def test_empty_arrays_change_nothing():
    for shape in [(0, 7, 4), (7, 0, 4)]:
        image = np.zeros(shape, np.uint8)
        tessoran.gradient_fill(image)
        tessoran.composite_over(image, image)
        tessoran.box_blur(image, 2, 1)
        assert tessoran.compare(image, image.copy()).matches
