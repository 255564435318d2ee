#!/usr/bin/env bash
# The Python package as a user installs it: pip installs bindings/python
# into a fresh virtual environment, without the network and with the build
# backend at hand (--no-index --no-build-isolation); then the installed
# package (not the source folder) runs the example, which must print the
# guide's text, and carries its version and its type marker.
#   tests/python/check_install.sh PYTHON LIBRARY SOURCE WORK
set -euo pipefail
python=$1 library=$2 source=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
# A copy, so that the build leaves nothing in the source tree.
cp -r "$source/bindings/python" "$work/src"
rm -rf "$work/src/build" "$work/src/"*.egg-info
"$python" -m venv "$work/venv"
venv_python=$work/venv/bin/python
# The build backend (setuptools, and wheel for setuptools before 70.1)
# comes from the system (Debian's python3-setuptools and python3-wheel) when
# the fresh venv was not seeded with it.
backend='import setuptools; v = tuple(int(p) for p in setuptools.__version__.split(".")[:2]); v >= (70, 1) or __import__("wheel")'
if ! "$venv_python" -c "$backend" 2>/dev/null; then
  echo "the fresh venv lacks setuptools or wheel: using one that sees $python's site packages"
  rm -rf "$work/venv"
  "$python" -m venv --system-site-packages "$work/venv"
  "$venv_python" -c "$backend" 2>/dev/null ||
    { echo "no build backend: install python3-setuptools and python3-wheel (scripts/install-deps)"; exit 1; }
fi
"$venv_python" -m pip install --quiet --no-index --no-build-isolation "$work/src"
cd "$work"
installed=$("$venv_python" -c 'import orvo_rule_engine as o, os; print(o.__file__); print(o.__version__); print(os.path.exists(os.path.join(os.path.dirname(o.__file__), "py.typed")))')
file=$(sed -n 1p <<<"$installed")
case $file in
  "$work/venv/"*) ;;
  *) echo "the example would import $file, not the installed package"; exit 1 ;;
esac
[[ $(sed -n 3p <<<"$installed") == True ]] || { echo "the installed package has no py.typed"; exit 1; }
echo "installed orvo_rule_engine $(sed -n 2p <<<"$installed") at $file"
cp "$source/bindings/python/example.py" "$work/example.py"
ORVO_RULE_ENGINE_LIBRARY=$library "$venv_python" "$work/example.py" "$source/examples" > "$work/example.out"
diff -u "$source/bindings/python/example_expected.txt" "$work/example.out"
echo "the installed package runs the example as the guide shows"
