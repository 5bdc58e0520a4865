#!/usr/bin/env python3
"""The touch demo in Python (the same as python3 -m lcdkit.demo): red, then
half-intensity green, then a red 11 x 11 square and a printed line at each
touch. On a PC it runs on the emulated module; --pi drives a real one."""

from lcdkit.demo import main

main()
