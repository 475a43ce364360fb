"""A frame, the status lines, the grid and the copy all reach the window, which after
its first paint repaints only the areas that changed."""

import unittest

import harness

ORIGIN = harness.PICTURE_ORIGIN  # at scale 1 (the default)
FRAME_WIDTH, FRAME_GREY = harness.FRAME_WIDTH, harness.FRAME_GREY


def frame(width, height, pixel):
    return bytes([width, height]) + bytes(pixel(c, r) for r in range(height) for c in range(width))


def bar(c, r):
    """A bright 10 x 4 bar on a dark ground: the measures of test_frames."""
    return 200 if 5 <= c < 15 and 10 <= r < 14 else 30


def stripes(c, r):
    """Slanting stripes of greys from 0 to 250."""
    return (7 * c + 3 * r) % 251


class Repaint(harness.RunningGris):
    """Nothing ever covers the window here, so after it first shows it is never
    repainted whole: each change below reaches the screen through the areas the
    drawing damaged, and the screen must then equal what was drawn, to the pixel."""

    def first_difference(self, shot, expected):
        """None when the shot shows the expected RGB bytes; else the first pixel that
        differs."""
        if shot.pixels == bytes(expected):
            return None
        for i in range(0, len(expected), 3):
            if shot.pixels[i:i + 3] != bytes(expected[i:i + 3]):
                x, y = (i // 3) % shot.width, (i // 3) // shot.width
                return (f"pixel {x},{y}: {tuple(shot.pixels[i:i + 3])}, "
                        f"not {tuple(expected[i:i + 3])}")
        return "a different size"

    def wait_for(self, expected, what):
        shot = harness.shot_until(self.xvfb, lambda s: self.first_difference(s, expected) is None)
        difference = self.first_difference(shot, expected)
        self.assertIsNone(difference, what)
        return shot

    def picture_difference(self, shot, width, height, pixel):
        """None when every block shows its pixel's grey, or its inverse where an axis
        crosses it; else the first block that shows neither."""
        inverted = 0
        for r in range(height):
            for c in range(width):
                value, shown = pixel(c, r), shot.rgb(ORIGIN + c, ORIGIN + r)
                if shown == (255 - value,) * 3:
                    inverted += 1
                elif shown != (value,) * 3:
                    return f"block {c},{r} shows {shown}, not {value}"
        # Two thick axes, a third and a fifth of the width long.
        if inverted > 3 * width:
            return f"{inverted} blocks inverted: more than the axes"
        return None

    def receive(self, width, height, pixel):
        self.device.send(frame(width, height, pixel))
        self.assertEqual(self.device.read(2), b"\xff\x01")
        message = f"acquisition reussie {width * height} byte recus"
        shot = harness.shot_until(self.xvfb, lambda s: harness.status_line_text_matches(
            s, 5, message) and self.picture_difference(s, width, height, pixel) is None)
        self.assertTrue(harness.status_line_text_matches(shot, 5, message), "status line 5")
        self.assertIsNone(self.picture_difference(shot, width, height, pixel))
        # The frame: a band around the picture, one pixel away on the right and below.
        right, bottom = ORIGIN + width, ORIGIN + height
        for x, y in ((ORIGIN - FRAME_WIDTH, ORIGIN - FRAME_WIDTH), (ORIGIN - 1, ORIGIN - 1),
                     (right + 1, ORIGIN), (right + FRAME_WIDTH, bottom + FRAME_WIDTH),
                     (ORIGIN, bottom + 1)):
            self.assertEqual(shot.grey(x, y), FRAME_GREY, f"frame at {(x, y)}")
        self.assertEqual(shot.grey(right, ORIGIN), 0, "column between picture and frame")
        return shot

    def test_frames_status_lines_grid_and_copy_reach_the_window(self):
        _, _, width, height = self.xvfb.window_geometry()
        opening = [(1, "commandes : <Q>uit <P>urge <G>enere g<R>ille <A>ffiche <N>egatif"),
                   (2, f"taille x : {width - 1} taille y :{height - 1} nb coul : 255"),
                   (3, "Port serie : COM7")]
        shot = harness.shot_until(self.xvfb, lambda s: all(
            harness.status_line_text_matches(s, line, text) for line, text in opening))
        for line, text in opening:
            self.assertTrue(harness.status_line_text_matches(shot, line, text), f"line {line}")

        # A small frame on the empty window, then a larger one over it: its picture
        # covers the first one's frame, and status line 5 counts its bytes on the way.
        shot = self.receive(40, 30, bar)
        self.assertTrue(harness.status_line_text_matches(
            shot, 4, "Gx :9.5; Gy :11.5; Surf :40; I1 :330; I2 :50; "
                     "angle : -90.0000760198121 degre"), "status line 4")
        width, height = 200, 150
        before = self.receive(width, height, stripes)
        for line, text in opening:
            self.assertTrue(harness.status_line_text_matches(before, line, text), f"line {line}")

        # R: a cross of five inverted pixels on every tenth block, at scale 1; nothing
        # else changes.
        crosses = [(ORIGIN + c + dx, ORIGIN + r + dy)
                   for r in range(0, height - 1, 10) for c in range(0, width - 1, 10)
                   for dx, dy in ((0, 0), (-1, 0), (1, 0), (0, -1), (0, 1))]

        def invert(image, points):
            for x, y in points:
                i = (y * before.width + x) * 3
                image[i:i + 3] = bytes(255 - v for v in image[i:i + 3])

        expected = bytearray(before.pixels)
        invert(expected, crosses)
        self.gris.type("R")
        grid = self.wait_for(expected, "the grid")

        # S: the picture area, frame and crosses included, copied 50 pixels to the
        # right of the picture.
        shift = width + harness.COPY_GAP
        last_x = ORIGIN + (width - 1) + harness.COPY_REACH
        last_y = ORIGIN + (height - 1) + harness.COPY_REACH
        expected = bytearray(grid.pixels)
        for y in range(last_y + 1):
            source = y * grid.width * 3
            target = source + shift * 3
            length = (last_x + 1) * 3
            expected[target:target + length] = grid.pixels[source:source + length]
        self.gris.type("S")
        copy = self.wait_for(expected, "the copy")

        # R again: the grid leaves the picture, and stays on the copy.
        expected = bytearray(copy.pixels)
        invert(expected, crosses)
        self.gris.type("R")
        self.wait_for(expected, "the grid removed")


if __name__ == "__main__":
    unittest.main()
