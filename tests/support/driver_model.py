"""The driver calls the tests expect, in the short form they compare:
(device, function, byte or other argument, status)."""


def write_steps(calls) -> list[tuple]:
    """The calls as short tuples for comparing: (device, function, byte or
    other argument, status)."""
    out = []
    for call in calls:
        if call.function == "FT_Write":
            out.append((call.device, "W", call.args.get("byte"), call.status))
        elif call.function == "FT_ResetDevice":
            out.append((call.device, "Reset", None, call.status))
        elif call.function == "FT_Close":
            out.append((call.device, "Close", None, call.status))
        elif call.function == "FT_OpenEx":
            out.append((call.device, "Open", call.args.get("serial"), call.status))
        elif call.function == "FT_SetBitMode":
            out.append((call.device, "BitMode", f"{call.args.get('mask')},{call.args.get('mode')}", call.status))
        elif call.function == "FT_SetBaudRate":
            out.append((call.device, "Baud", call.args.get("baud"), call.status))
        else:
            out.append((call.device, call.function, None, call.status))
    return out


D1, D2 = "FT000001", "FT000002"
NONE = "-"  # the trace's device for a handle that is no simulated device (null)


def pair(first: str, second: str, devices=(D1, D2), status=0) -> list[tuple]:
    """write_pair as the trace shows it: device 1's byte, then device 2's."""
    return [(devices[0], "W", first, status), (devices[1], "W", second, status)]


def idle_pair(devices=(D1, D2), status=0) -> list[tuple]:
    return pair("0xFF", "0xFF", devices, status)


def resets(devices=(D1, D2), status=0) -> list[tuple]:
    return [(devices[0], "Reset", None, status), (devices[1], "Reset", None, status)]


