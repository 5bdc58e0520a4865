"""python3 -m lcdkit: the touch demo on the emulated module (see lcdkit.demo)."""

from .demo import main

main()
