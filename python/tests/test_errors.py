"""Arrays and values the operations refuse: ValueError (TypeError for a value of the wrong
Python type) before anything is touched, with the library's message where the library finds
the fault."""

import numpy as np
import pytest

import tessoran

image = np.zeros((6, 8, 4), np.uint8)
mask = np.zeros((6, 8), np.uint8)
read_only = np.zeros((6, 8, 4), np.uint8)
read_only.flags.writeable = False
big = np.zeros((12, 16, 4), np.uint8)

# (call, the error, a fragment of its message)
CASES = [
    ("float dtype", lambda: tessoran.gradient_fill(np.zeros((6, 8, 4), np.float32)),
     "image: expected dtype uint8, got float32"),
    ("int8 dtype", lambda: tessoran.gradient_fill(np.zeros((6, 8, 4), np.int8)),
     "expected dtype uint8, got int8"),
    ("three channels", lambda: tessoran.gradient_fill(np.zeros((6, 8, 3), np.uint8)),
     "image: expected shape (H, W, 4), got (6, 8, 3)"),
    ("a mask for an image", lambda: tessoran.gradient_fill(mask),
     "expected shape (H, W, 4), got (6, 8)"),
    ("an image for a mask", lambda: tessoran.rounded_rect_masks(image, mask, (0,) * 5, (0,) * 5),
     "inner_counts: expected shape (H, W), got (6, 8, 4)"),
    ("every other column", lambda: tessoran.gradient_fill(big[:, ::2]),
     "pixels must be 4 bytes apart, channels 1 byte"),
    ("planar channels", lambda: tessoran.gradient_fill(np.zeros((4, 6, 8), np.uint8).transpose(1, 2, 0)),
     "strides are (8, 1, 48)"),
    ("rows upside down", lambda: tessoran.gradient_fill(big[::-1]),
     "image view: stride -64 is below 64 bytes"),
    ("read-only destination", lambda: tessoran.composite_over(image, read_only),
     "destination: the array is read-only"),
    ("sizes differ", lambda: tessoran.composite_over(image, big),
     "composite_over:"),
    ("partial overlap", lambda: tessoran.composite_over(big[0:6, 0:8], big[1:7, 0:8]),
     "composite_over: source and destination partly overlap"),
    ("blur scratch overlaps", lambda: tessoran.box_blur(big[0:6, 0:8], 1, 1, scratch=big[3:9, 4:12]),
     "box_blur:"),
    ("atlas inside the target", lambda: tessoran.glyph_blit(
        big, big[0, :, :].reshape(16, 4)[:4], [(0, 0, 0, 0, 1, 1, (1, 1, 1, 1))]),
     "glyph_blit:"),
    ("masks overlap", lambda: tessoran.rounded_rect_masks(mask, mask, (0,) * 5, (0,) * 5),
     "rounded_rect_masks:"),
    ("bad route", lambda: tessoran.gradient_fill(image, route="gpu"),
     "route: expected one of reference, fast, opencl, cuda, got 'gpu'"),
    ("no threads", lambda: tessoran.gradient_fill(image, threads=0),
     "gradient_fill: thread count below 1"),
    ("blur radius", lambda: tessoran.box_blur(image, -1, 1), "box_blur:"),
    ("blur passes", lambda: tessoran.box_blur(image, 1, 65), "box_blur:"),
    ("tolerance", lambda: tessoran.compare(image, image, 256), ""),
    ("compare sizes", lambda: tessoran.compare(image, big), ""),
    ("tint channel", lambda: tessoran.glyph_blit(image, mask[:2], [(0, 0, 0, 0, 1, 1, (256, 0, 0, 0))]),
     "quads: channel 256 lies outside 0..255"),
    ("quad length", lambda: tessoran.glyph_blit(image, mask[:2], [(0, 0, 0, 0, 1, 1)]),
     "quads: expected (dst_x, dst_y, src_x, src_y, w, h, (r, g, b, a)) for each quad, got 6"),
    ("rect past 32 bits", lambda: tessoran.damage_area([(0, 0, 2**31, 1)]),
     "rects: 2147483648 does not fit 32 bits"),
    ("rect array dtype", lambda: tessoran.damage_area(np.zeros((2, 4), np.int64)),
     "rects: expected an (N, 4) int32 array"),
    ("render kernel", lambda: tessoran.render("blur"),
     "kernel: expected one of alpha_over, gradient, rounded_rect, box_blur, glyph_atlas, "
     "damage_rect, got 'blur'"),
    ("render route", lambda: tessoran.render("gradient", route="cuda-ish"),
     "route: expected one of reference"),
    ("render size", lambda: tessoran.render("gradient", size=(0, 4)), "size:"),
    ("render passes", lambda: tessoran.render("box_blur", passes=65), "box_blur:"),
    ("render missing file", lambda: tessoran.render("box_blur", input="/nonexistent/in.png"),
     "/nonexistent/in.png"),
    ("render input dtype", lambda: tessoran.render("box_blur", input=np.zeros((4, 4, 4), np.int16)),
     "input: expected dtype uint8, got int16"),
    ("render an array and a file", lambda: tessoran.render("alpha_over", source=image,
                                                           destination="d.png"),
     "alpha_over: source and destination are both arrays or both files"),
    ("render half a pair", lambda: tessoran.render("alpha_over", source="s.png"),
     "alpha_over: source and destination go together"),
    ("explain outside", lambda: tessoran.explain("gradient", 8, 0, size=(8, 2)), "lies outside"),
]


@pytest.mark.parametrize("call,fragment", [(c, f) for _, c, f in CASES],
                         ids=[name for name, _, _ in CASES])
def test_refused_with_value_error(call, fragment):
    before = big.copy(), image.copy(), mask.copy()
    with pytest.raises(ValueError) as error:
        call()
    assert fragment in str(error.value)
    # Refused before anything was touched.
    assert all(np.array_equal(a, b) for a, b in zip(before, (big, image, mask)))


@pytest.mark.parametrize("call", [
    lambda: tessoran.gradient_fill([[0, 0, 0, 0]]),
    lambda: tessoran.render("gradient", radius=3),
    lambda: tessoran.render("gradient", route=1),
    lambda: tessoran.damage_area([(0, 0, 1.5, 1)]),
    lambda: tessoran.damage_area([(0, 0, True, 1)]),
], ids=["a list for an array", "a keyword the kernel lacks", "a route not a str", "a float",
     "a bool"])
def test_wrong_python_types_raise_type_error(call):
    with pytest.raises(TypeError):
        call()
