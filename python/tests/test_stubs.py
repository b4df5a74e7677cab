"""The type stubs beside the module describe the module: the same names, the same parameters
and the same docstrings."""

import ast
import os
import re

import tessoran


def stubs():
    path = os.path.join(os.path.dirname(tessoran.__file__), "tessoran.pyi")
    return ast.parse(open(path, encoding="utf-8").read())


def words(text):
    return " ".join((text or "").split())


def runtime_parameters(function):
    # pybind11 writes the signature as the docstring's first line: name(a: T, *, b: U = v) -> R
    first = function.__doc__.splitlines()[0]
    inside = first[first.index("(") + 1:first.rindex(")")]
    names = [re.match(r"\s*(\*\*)?(\w+|\*)", p).group(2) for p in inside.split(",") if p.strip()]
    return [n for n in names if n != "kwargs"]


def runtime_doc(function):
    return words("\n".join(function.__doc__.splitlines()[1:]))


def test_stubs_name_every_function_with_its_parameters_and_docstring():
    tree = stubs()
    functions = {n.name: n for n in tree.body if isinstance(n, ast.FunctionDef)}
    classes = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}
    public = {n for n in dir(tessoran) if not n.startswith("_")}
    assert public == set(functions) | set(classes)
    assert words(ast.get_docstring(tree)) == words(tessoran.__doc__)
    for name, node in functions.items():
        function = getattr(tessoran, name)
        stub = [a.arg for a in node.args.args] + (["*"] if node.args.kwonlyargs else []) + \
            [a.arg for a in node.args.kwonlyargs]
        runtime = runtime_parameters(function)
        if name in ("render", "explain"):  # keywords the kernels take, by name in the stub
            runtime = runtime[:len(node.args.args)]
            stub = stub[:len(node.args.args)]
        assert stub == runtime, name
        assert words(ast.get_docstring(node)) == runtime_doc(function), name
    for name, node in classes.items():
        cls = getattr(tessoran, name)
        assert words(ast.get_docstring(node)) == words(cls.__doc__), name
        members = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
        assert {m for m in members if not m.startswith("_")} == \
            {m for m in dir(cls) if not m.startswith("_")}, name


def test_stubs_list_the_keywords_the_kernels_take():
    taken = set()
    for kernel in KERNELS:
        try:
            tessoran.render(kernel, no_such_keyword=1)
        except TypeError as e:
            taken |= set(re.search(r"it takes ([\w, ]+)", str(e)).group(1).split(", "))
    for name in ("render", "explain"):
        node = next(n for n in stubs().body if isinstance(n, ast.FunctionDef) and n.name == name)
        assert {a.arg for a in node.args.kwonlyargs} == taken, name


KERNELS = ["alpha_over", "gradient", "rounded_rect", "box_blur", "glyph_atlas", "damage_rect"]
