"""The README's section "From Python", run as written: the example test fails with the message
shown, and the module imports from the build tree and from an installed prefix."""

import os
import re
import subprocess
import sys

import pytest


def section():
    source = os.environ.get("TESSORAN_SOURCE_DIR")
    if not source:
        pytest.skip("TESSORAN_SOURCE_DIR does not name the source tree (ctest sets it)")
    text = open(os.path.join(source, "README.md"), encoding="utf-8").read()
    start = text.index("## From Python\n")
    return text[start:text.index("\n## ", start + 1)]


def blocks(text, language):
    """The fenced blocks of `language` ("" for none), fence by fence."""
    found = []
    for match in re.finditer(r"^```(\w*)\n(.*?)^```$", text, re.S | re.M):
        if match.group(1) == language:
            found.append(match.group(2))
    return found


def test_the_example_fails_with_the_message_shown():
    text = section()
    (example,) = blocks(text, "python")
    (shown,) = blocks(text, "")
    namespace = {}
    exec(compile(example, "README.md", "exec"), namespace)
    tests = [f for name, f in namespace.items() if name.startswith("test_")]
    assert len(tests) == 1
    with pytest.raises(AssertionError) as error:
        tests[0]()
    assert f"AssertionError: {error.value}\n" == shown


def test_the_import_commands(tmp_path):
    (commands,) = blocks(section(), "sh")
    build = os.environ.get("TESSORAN_BUILD_DIR")
    if not build:
        pytest.skip("TESSORAN_BUILD_DIR does not name the build tree (ctest sets it)")
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        pytest.skip(f"the module is built for {sys.executable}, the README names /usr/bin/python3")
    # The README's build folder and prefix, here the build tree under test and a fresh prefix.
    for written, here in [("PYTHONPATH=build/", f"PYTHONPATH={build}/"),
                          ("--install build ", f"--install {build} "),
                          ("/opt/tessoran", str(tmp_path / "prefix"))]:
        assert written in commands
        commands = commands.replace(written, here)
    environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    for line in commands.splitlines():
        done = subprocess.run(["bash", "-c", line], env=environment, capture_output=True,
                              text=True, cwd=tmp_path)
        assert done.returncode == 0, f"{line}\n{done.stderr}"
    installed = subprocess.run(
        ["/usr/bin/python3", "-c", "import tessoran; print(tessoran.__file__)"],
        env={**environment,
             "PYTHONPATH": str(tmp_path / "prefix/lib/python3.11/dist-packages")},
        capture_output=True, text=True, check=True, cwd=tmp_path)
    assert installed.stdout.startswith(str(tmp_path / "prefix"))
    assert os.path.exists(os.path.join(os.path.dirname(installed.stdout.strip()), "tessoran.pyi"))
