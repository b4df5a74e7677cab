"""What the tests share: the tools to hold the module against, and strided views to run on."""

import os
import subprocess

import numpy as np
import pytest


def tool(variable):
    path = os.environ.get(variable)
    if not path or not os.path.exists(path):
        pytest.skip(f"{variable} does not name the tool (ctest sets it)")
    return path


@pytest.fixture
def render_tool(tmp_path):
    """tessoran_render: runs it with `args` and returns its raw output as an (H, W, 4) array."""
    exe = tool("TESSORAN_RENDER")

    def run(args, size):
        out = tmp_path / "tool_out.raw"
        subprocess.run([exe, *args, "-o", str(out)], check=True, capture_output=True)
        width, height = size
        return np.fromfile(out, dtype=np.uint8).reshape(height, width, 4)

    return run


@pytest.fixture
def explain_tool():
    """tessoran_render --explain: the explanation's lines as it prints them."""
    exe = tool("TESSORAN_RENDER")

    def run(args, x, y):
        done = subprocess.run([exe, *args, "--explain", f"{x},{y}"], check=True,
                              capture_output=True, text=True)
        return done.stdout

    return run


@pytest.fixture
def compare_tool():
    return tool("TESSORAN_COMPARE")


def write_raw(path, array):
    """`array`'s pixels packed into a raw file, for the tools."""
    np.ascontiguousarray(array).tofile(path)
    return str(path)


def strided(parent_shape, rows, cols, fill=0xA5):
    """A view of rows `rows` and columns `cols` of a bigger array filled with `fill`, and the
    parent, so that a test can see that nothing outside the view was touched."""
    parent = np.full(parent_shape, fill, dtype=np.uint8)
    return parent[rows, cols], parent


def outside(parent, rows, cols):
    """The parent's elements outside the view."""
    mask = np.ones(parent.shape[:2], dtype=bool)
    mask[rows, cols] = False
    return parent[mask]


def random_image(rng, height, width):
    return rng.integers(0, 256, size=(height, width, 4), dtype=np.uint8)
