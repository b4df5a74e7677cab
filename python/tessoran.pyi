"""The CPU reference of the GUI rendering kernels on numpy arrays.

Images are (H, W, 4) uint8 arrays of straight-alpha RGBA, masks (H, W) uint8 arrays. Any row
stride is used in place, with no copy, so a slice of rows and columns of a bigger array is a
view; the pixels of a row must be 4 bytes apart and the channels 1 byte. Every operation takes
route= ('reference', 'fast', 'opencl' or 'cuda', bit-identical; a route that cannot run here
raises RuntimeError saying why) and threads= (how many threads the fast route may use). Bad
arguments raise ValueError before anything is touched.
"""

import os
from typing import Optional, Sequence, Tuple, Union

import numpy
import numpy.typing

Image = numpy.typing.NDArray[numpy.uint8]
"""An (H, W, 4) uint8 array, straight-alpha RGBA."""
Mask = numpy.typing.NDArray[numpy.uint8]
"""An (H, W) uint8 array."""
Rgba = Tuple[int, int, int, int]
Shape = Tuple[int, int, int, int, int]
"""(x, y, w, h, radius) in whole pixels."""
Rect = Tuple[int, int, int, int]
"""(x, y, w, h): columns x .. x + w - 1, rows y .. y + h - 1; w <= 0 or h <= 0 covers nothing."""
Rects = Union[Sequence[Rect], numpy.typing.NDArray[numpy.int32]]
"""A sequence of (x, y, w, h), or an (N, 4) int32 array."""
Quad = Tuple[int, int, int, int, int, int, Rgba]
"""(dst_x, dst_y, src_x, src_y, w, h, tint)."""
Path = Union[str, os.PathLike[str]]

def composite_over(
    source: Image, destination: Image, *, route: str = "fast", threads: int = 1
) -> None:
    """Replaces every destination pixel d by cpu_over(s, d), s the source pixel at the same
    place, in place. The two arrays may show the very same pixels but must not otherwise
    overlap; sizes must match."""

def gradient_fill(image: Image, *, route: str = "fast", threads: int = 1) -> None:
    """Writes the gradient of the array's size into every pixel: r = 255x / (width - 1) and
    g = 255y / (height - 1), truncated, b = 128, a = 255."""

def rounded_rect_masks(
    inner_counts: Mask,
    outer_counts: Mask,
    inner: Shape,
    outer: Shape,
    *,
    route: str = "fast",
    threads: int = 1,
) -> None:
    """Writes every pixel's sample counts of a panel the size of the masks: t, the samples
    inside `inner`, into inner_counts and u, inside `outer`, into outer_counts, each 0..16.
    Shapes are (x, y, w, h, radius) in whole pixels. The masks must have one size and not
    overlap."""

def rounded_rect_coverage(
    width: int, height: int, inner: Shape, outer: Shape, *, route: str = "fast", threads: int = 1
) -> int:
    """Sum of the coverage term 8u - 5t over every pixel of a width x height panel, wrapping
    modulo 2**32. Sides <= 0 give an empty panel."""

def box_blur(
    image: Image,
    radius: int,
    passes: int,
    *,
    scratch: Optional[Image] = None,
    route: str = "fast",
    threads: int = 1,
) -> None:
    """Blurs `image` in place: `passes` times a horizontal sweep into scratch and a vertical
    sweep back, each output channel the sum of its 2r + 1 taps (a tap past an edge reading the
    edge pixel) rounded to nearest. `scratch`, when given, has the image's size, shares no byte
    with it and ends holding the last horizontal sweep; otherwise one is allocated.
    0 <= radius <= 2**20, passes <= 64; passes <= 0 change nothing."""

def glyph_blit(
    target: Image, atlas: Mask, quads: Sequence[Quad], *, route: str = "fast", threads: int = 1
) -> None:
    """Draws `quads`, each (dst_x, dst_y, src_x, src_y, w, h, (r, g, b, a)), in order onto
    `target`: the w x h atlas texels from (src_x, src_y) land from (dst_x, dst_y), each texel's
    coverage c giving the tint alpha (c * tint.a + 127) / 255, composited with cpu_over where it
    is not 0. Pixels outside the target are skipped, texels outside the atlas read 0. The atlas
    must not share memory with the target."""

def clip_damage_rects(
    rects: Rects, width: int, height: int
) -> numpy.typing.NDArray[numpy.int32]:
    """The parts of `rects` ((x, y, w, h) each, or an (N, 4) int32 array) that lie on a width x
    height surface, in input order, as an (M, 4) int32 array; rectangles that clip to nothing
    are dropped."""

def damage_rects_touch(a: Rect, b: Rect) -> bool:
    """Whether two rectangles touch: both cover something and their closed extents overlap on
    both axes, so sharing only an edge or a corner counts."""

def coalesce_damage_rects(
    rects: Rects, *, route: str = "fast"
) -> numpy.typing.NDArray[numpy.int32]:
    """Coalesces a clipped list until no two rectangles touch, as an (M, 4) int32 array: scans i
    from 0; at the first later j that touches rects[i], rects[i] becomes their bounding
    rectangle, the last rectangle moves into position j and the scan restarts. N - M merges were
    made."""

def damage_area(rects: Rects) -> int:
    """Sum of w * h over `rects`, rectangles that cover nothing counting 0; for a coalesced list
    the number of pixels they cover. Saturates at 2**63 - 1."""

def paint_damage_rects(
    image: Image, rects: Rects, *, route: str = "fast", threads: int = 1
) -> None:
    """Paints every pixel of `image` that one of `rects` covers with ((3x) mod 256, (5y) mod 256,
    77, 255); the parts of a rectangle outside the image are ignored."""

class PixelDifference:
    """One pixel where the two images differ, with both values."""

    @property
    def x(self) -> int: ...
    @property
    def y(self) -> int: ...
    @property
    def reference(self) -> Rgba: ...
    @property
    def candidate(self) -> Rgba: ...

class Comparison:
    """What compare found; str() is the report tessoran_compare prints."""

    @property
    def differing(self) -> int:
        """pixels with a channel more than the tolerance apart"""
    @property
    def max_difference(self) -> int:
        """largest channel difference over all pixels, 0 to 255"""
    @property
    def first(self) -> Optional[PixelDifference]:
        """the first differing pixel in row-major order, or None"""
    @property
    def box(self) -> Optional[Rect]:
        """(x, y, w, h), the smallest rectangle holding every differing pixel, or None"""
    @property
    def matches(self) -> bool:
        """True when no pixel differs by more than the tolerance"""
    @property
    def tolerance(self) -> int: ...
    def __bool__(self) -> bool: ...

def compare(reference: Image, candidate: Image, tolerance: int = 0) -> Comparison:
    """Compares `candidate` with `reference` channel by channel: a pixel differs when any of its
    four channels is more than `tolerance` (0..255) apart. The sizes must match."""

def assert_same(reference: Image, candidate: Image, tolerance: int = 0) -> None:
    """Raises AssertionError, its message the comparison's report, unless every channel of
    `candidate` lies within `tolerance` of `reference`."""

def render(
    kernel: str,
    *,
    route: str = "reference",
    size: Tuple[int, int] = ...,
    source: Union[Image, Path] = ...,
    destination: Union[Image, Path] = ...,
    source_pitch: int = ...,
    destination_pitch: int = ...,
    inner: Shape = ...,
    outer: Shape = ...,
    input: Union[Image, Path] = ...,
    input_pitch: int = ...,
    radius: int = ...,
    passes: int = ...,
    fill: Rgba = ...,
    atlas: Union[Mask, Path] = ...,
    atlas_size: Tuple[int, int] = ...,
    atlas_pitch: int = ...,
    quads: Sequence[Union[Tuple[int, int, int, int, int, int], Quad]] = ...,
    quads_file: Path = ...,
    tint: Rgba = ...,
    rects: Rects = ...,
    rects_file: Path = ...,
) -> Image:
    """The reference's output at the parameters given, as tessoran_render forms it, as a new
    (H, W, 4) uint8 array; every parameter not given is the self-test's built-in input. Each
    kernel takes the parameters of its tessoran_render subcommand: alpha_over size, source and
    destination (arrays, or PNG or raw files with source_pitch and destination_pitch); gradient
    size; rounded_rect size, inner, outer (the picture's red the ring's share of each pixel's
    samples, green the inner shape's); box_blur size, input (an array, or a file with
    input_pitch), radius, passes; glyph_atlas size, fill, atlas (a mask, or a file with
    atlas_size and atlas_pitch), quads, quads_file, tint; damage_rect size, fill, rects,
    rects_file."""

def explain(
    kernel: str,
    x: int,
    y: int,
    *,
    route: str = "reference",
    size: Tuple[int, int] = ...,
    source: Union[Image, Path] = ...,
    destination: Union[Image, Path] = ...,
    source_pitch: int = ...,
    destination_pitch: int = ...,
    inner: Shape = ...,
    outer: Shape = ...,
    input: Union[Image, Path] = ...,
    input_pitch: int = ...,
    radius: int = ...,
    passes: int = ...,
    fill: Rgba = ...,
    atlas: Union[Mask, Path] = ...,
    atlas_size: Tuple[int, int] = ...,
    atlas_pitch: int = ...,
    quads: Sequence[Union[Tuple[int, int, int, int, int, int], Quad]] = ...,
    quads_file: Path = ...,
    tint: Rgba = ...,
    rects: Rects = ...,
    rects_file: Path = ...,
) -> str:
    """How the reference forms output pixel (x, y) of render(kernel, **params), step by step in
    the kernel's own terms, as the lines tessoran_render --explain prints."""
