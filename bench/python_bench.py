#!/usr/bin/python3
"""Throughput of the Python module (not a test).

    PYTHONPATH=build/python /usr/bin/python3 bench/python_bench.py

Model evaluations per second through hicap.capture on a 150-point energy grid
(one call per grid, as a fit makes them; and per point), and hicap.calc calls
per second for one reaction on its own grid, with and without T(L, E).
"""
import time

import numpy as np

import hicap


def rate(fn, seconds=2.0):
    """Calls of fn per second, over repeated batches lasting about `seconds`."""
    fn()
    n, start = 0, time.perf_counter()
    batch = 1
    while True:
        for _ in range(batch):
            fn()
        n += batch
        elapsed = time.perf_counter() - start
        if elapsed >= seconds:
            return n / elapsed
        batch *= 2


def main():
    c = hicap.calc("48Ca+238U")
    b = c.barrier
    grid = np.linspace(b.VB - 15.0, b.VB + 60.0, 150)
    per_grid = rate(lambda: hicap.capture(grid, b.VB, b.RB, b.W, c.mu))
    print(f"hicap.capture, 150-point grid: {per_grid:12.0f} calls/s = "
          f"{per_grid * 150:12.0f} energy points/s")
    e0 = float(grid[75])
    per_point = rate(lambda: hicap.capture(e0, b.VB, b.RB, b.W, c.mu))
    print(f"hicap.capture, one energy:      {per_point:12.0f} calls/s")
    table = hicap.Table.builtin()
    n = len(c)
    calc = rate(lambda: hicap.calc("48Ca+238U", table=table))
    print(f"hicap.calc 48Ca+238U ({n} energies, lmax 100):        {calc:9.0f} calls/s")
    calc_T = rate(lambda: hicap.calc("48Ca+238U", table=table, partial_waves=True))
    print(f"hicap.calc 48Ca+238U ({n} energies, lmax 100, with T): {calc_T:9.0f} calls/s")
    one = rate(lambda: hicap.calc("48Ca+238U", table=table, ecm=200.0))
    print(f"hicap.calc 48Ca+238U (one energy, lmax 100):          {one:9.0f} calls/s")


if __name__ == "__main__":
    main()
