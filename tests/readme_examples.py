#!/usr/bin/env python3
"""Runs every example of the README, in its order, in one scratch folder, so
that an example cannot go stale.

    readme_examples.py README BUILD_DIR [SHARED_DATA_DIR]

A code block (indented by four spaces, or fenced with ```) is
- a transcript when its first line starts with "$ ": each command is run
  (with its continuation lines) and what it prints, standard output and error
  together, must be the lines shown up to the next "$ ". A line "..." stands for
  any number of lines, "..." within a line for any text; trailing blanks do not
  count;
- a Python session when its first line starts with ">>> ": each statement runs
  in one namespace shared by all Python blocks; where an output is shown it must
  match (as doctest matches, with "..." as a wildcard);
- otherwise shell commands, run with bash -e; their output is not checked.

An HTML comment on the lines just before a block (blank lines between are
allowed) says more about it:
    <!-- readme-test: python -->        Python code (run, output not checked)
    <!-- readme-test: output -->        output shown for the text above; not run
    <!-- readme-test: skip REASON -->   not run (it needs root, the network, or
                                        a session typed by hand); REASON printed
    <!-- readme-test: setup COMMAND --> a shell command run just before it
    <!-- readme-test: shared FILE... --> files of the shared source data copied
                                        in first; the block is skipped, with that
                                        reason, when they are absent
    <!-- readme-test: file PATH -->     a listing: the block must be the text of
                                        PATH (of the source tree) or part of it
A block that installs packages (apt-get, dpkg, pip) must be marked skip: the
test never changes the machine it runs on.
The scratch folder holds links to the source tree's data/ and examples/ and to
the build folder as build/; the build folder comes first on PATH, HOME is a
folder of the scratch one and Python finds the module in build/python.
Exit status 1 and a report per failing block when any block fails.
"""

import contextlib
import doctest
import io
import os
import re
import shutil
import subprocess
import sys
import tempfile

MARKER = re.compile(r"^\s*<!--\s*readme-test:\s*(\w+)\s*(.*?)\s*-->\s*$")


class Block:
    def __init__(self, line, text):
        self.line = line  # first line of the block's text in the README
        self.text = text  # without its indentation
        self.markers = []  # (kind, argument) in order


def blocks_of(readme):
    lines = readme.split("\n")
    blocks, pending, i = [], [], 0
    while i < len(lines):
        line = lines[i]
        m = MARKER.match(line)
        if m:
            pending.append((m.group(1), m.group(2)))
            i += 1
            continue
        fence = re.match(r"^(\s*)```", line)
        if fence:
            indent = len(fence.group(1))
            body, j = [], i + 1
            while j < len(lines) and not re.match(r"^\s*```\s*$", lines[j]):
                body.append(lines[j][indent:] if lines[j][:indent].strip() == "" else lines[j])
                j += 1
            b = Block(i + 2, "\n".join(body))
            b.markers, pending = pending, []
            blocks.append(b)
            i = j + 1
            continue
        # An indented block starts after a blank line (not inside a list item's text).
        if line.startswith("    ") and line.strip() and (i == 0 or lines[i - 1].strip() == ""):
            body, j = [], i
            while j < len(lines) and (lines[j].startswith("    ") or lines[j].strip() == ""):
                body.append(lines[j][4:])
                j += 1
            while body and body[-1].strip() == "":
                body.pop()
            b = Block(i + 1, "\n".join(body))
            b.markers, pending = pending, []
            blocks.append(b)
            i = j
            continue
        if line.strip():
            pending = []  # a marker belongs to the block right after it
        i += 1
    return blocks


def matches(expected, actual):
    """Whether the printed lines match the shown ones ("..." wildcards)."""
    pattern = ""
    for line in expected:
        line = line.rstrip()
        if line == "...":
            pattern += r"(?:[^\n]*\n)*?"
        else:
            pattern += ".*".join(re.escape(part) for part in line.split("...")) + r"\n"
    text = "".join(l.rstrip() + "\n" for l in actual)
    return re.fullmatch(pattern, text) is not None


def transcript_commands(text):
    """(command, shown output lines) of each "$ " command of a transcript."""
    out, lines, i = [], text.split("\n"), 0
    while i < len(lines):
        if not lines[i].startswith("$ "):
            raise ValueError(f"transcript line {lines[i]!r} belongs to no command")
        cmd = lines[i][2:]
        while cmd.endswith("\\") and i + 1 < len(lines):
            i += 1
            cmd += "\n" + lines[i]
        i += 1
        shown = []
        while i < len(lines) and not lines[i].startswith("$ "):
            shown.append(lines[i])
            i += 1
        out.append((cmd, shown))
    return out


class Runner:
    def __init__(self, source, build, shared):
        self.source, self.build, self.shared = source, build, shared
        self.scratch = tempfile.mkdtemp(prefix="hicap-readme-")
        os.makedirs(os.path.join(self.scratch, "home"))
        for name, target in (("data", os.path.join(source, "data")),
                             ("examples", os.path.join(source, "examples")), ("build", build)):
            os.symlink(target, os.path.join(self.scratch, name))
        self.env = dict(os.environ)
        self.env.update(PATH=build + os.pathsep + self.env.get("PATH", ""),
                        HOME=os.path.join(self.scratch, "home"),
                        PYTHONPATH=os.path.join(build, "python"), MPLBACKEND="Agg")
        sys.path.insert(0, os.path.join(build, "python"))
        os.environ["MPLBACKEND"] = "Agg"
        self.namespace = {"__name__": "__readme__"}

    def shell(self, command):
        r = subprocess.run(["bash", "-eo", "pipefail", "-c", command], cwd=self.scratch, env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace",
                           timeout=600)
        return r.returncode, r.stdout

    def python(self, source, name):
        cwd = os.getcwd()
        os.chdir(self.scratch)
        try:
            exec(compile(source, name, "exec"), self.namespace)
        finally:
            os.chdir(cwd)

    def session(self, text, name):
        """A >>> session: each statement as the interpreter runs it."""
        problems = []
        checker = doctest.OutputChecker()
        cwd = os.getcwd()
        os.chdir(self.scratch)
        try:
            for ex in doctest.DocTestParser().get_examples(text, name):
                printed = io.StringIO()
                with contextlib.redirect_stdout(printed):
                    exec(compile(ex.source, name, "single"), self.namespace)
                if ex.want and not checker.check_output(ex.want, printed.getvalue(), doctest.ELLIPSIS):
                    problems.append(f">>> {ex.source.strip()}\nshown:\n{ex.want}printed:\n{printed.getvalue()}")
        finally:
            os.chdir(cwd)
        return problems

    def run(self, block, name):
        """Runs one block: None when it passed, else what went wrong; a
        string starting with "skipped: " when it was not run."""
        kinds = dict(block.markers)
        if "skip" not in kinds and re.search(r"\b(apt-get|apt|dpkg|pip|sudo)\b", block.text):
            return "installs packages: mark it <!-- readme-test: skip REASON -->"
        if "file" in kinds:
            path = os.path.join(self.source, kinds["file"])
            with open(path, encoding="utf-8") as f:
                listed = f.read()
            return None if block.text in listed else f"the listing is not the text of {kinds['file']}"
        if shutil.which("gnuplot") is None and re.search(r"\bhicap plot\b", block.text):
            return "skipped: hicap plot needs gnuplot (Debian: gnuplot-nox), not installed here"
        if "output" in kinds:
            return "not run: output shown"
        if "skip" in kinds:
            return "not run: " + kinds["skip"]
        if "shared" in kinds:
            for f in kinds["shared"].split():
                path = os.path.join(self.shared, f) if self.shared else ""
                if not path or not os.path.isfile(path):
                    return f"skipped: needs {f} of the shared source data, absent here"
                shutil.copy(path, self.scratch)
        for kind, arg in block.markers:
            if kind == "setup":
                rc, out = self.shell(arg)
                if rc != 0:
                    return f"setup `{arg}` failed (status {rc}):\n{out}"
        text = block.text
        if text.startswith("$ "):
            problems = []
            for cmd, shown in transcript_commands(text):
                rc, out = self.shell(cmd)
                printed = out.split("\n")
                if printed and printed[-1] == "":
                    printed.pop()
                if rc != 0 or not matches(shown, printed):
                    problems.append(f"$ {cmd}\nstatus {rc}; shown:\n" + "\n".join(shown) +
                                    "\nprinted:\n" + "\n".join(printed))
            return "\n".join(problems) or None
        if text.startswith(">>> "):
            try:
                problems = self.session(text, name)
            except Exception as e:  # noqa: BLE001 - any failure of the example is the report
                return f"{type(e).__name__}: {e}"
            return "\n".join(problems) or None
        if "python" in kinds:
            try:
                self.python(text, name)
            except Exception as e:  # noqa: BLE001
                return f"{type(e).__name__}: {e}"
            return None
        rc, out = self.shell(text)
        return None if rc == 0 else f"status {rc}:\n{text}\nprinted:\n{out}"


def main(argv):
    readme, build = os.path.abspath(argv[1]), os.path.abspath(argv[2])
    shared = os.path.abspath(argv[3]) if len(argv) > 3 else ""
    runner = Runner(os.path.dirname(readme), build, shared)
    failed = 0
    try:
        with open(readme, encoding="utf-8") as f:
            blocks = blocks_of(f.read())
        for b in blocks:
            name = f"README.md:{b.line}"
            result = runner.run(b, name)
            first = b.text.split("\n")[0]
            if result is None:
                print(f"ok       {name}  {first}")
            elif result.startswith("not run: "):
                print(f"not run  {name}  {first}  ({result.split(': ', 1)[1]})")
            elif result.startswith("skipped: "):
                # In pytest's words, so that ctest's summary of skips lists it.
                print(f"SKIPPED [1] {name}: {first}: {result.split(': ', 1)[1]}")
            else:
                failed += 1
                print(f"FAILED   {name}  {first}\n{result}\n")
    finally:
        shutil.rmtree(runner.scratch, ignore_errors=True)
    print(f"{len(blocks)} blocks, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
