# Sourced by the scripts that build: works from the project's root with every package installed,
# Ninja where it is, and compile-cache keys that don't depend on where the checkout lies.
cd "$(dirname "${BASH_SOURCE[0]}")/.."

bash scripts/setup.sh

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
export CCACHE_BASEDIR="$PWD" CCACHE_SLOPPINESS=time_macros
