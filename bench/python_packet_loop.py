"""The Python side of the packet loop that bench/layer_speed.py times
against the C++ host (zrsp_layer_host): every packet of a recording, front
to back, the length of its bytes summed.

    python3 bench/python_packet_loop.py FILE

Prints what the host prints: packets, bytes, and the loop's seconds from
opening the file to its last packet (the interpreter's start and the import
left out).
"""
import json
import sys
import time

import zrsp


def main():
    start = time.perf_counter()
    packets = size = 0
    with zrsp.open(sys.argv[1]) as rec:
        for p in rec.packets():
            packets += 1
            size += len(p.data)
    seconds = time.perf_counter() - start
    print(json.dumps({"packets": packets, "bytes": size, "seconds": round(seconds, 6)}))


if __name__ == "__main__":
    main()
