"""The 32-bit Mersenne Twister seeded from one 32-bit word, to predict the test picture."""


class MT19937:
    def __init__(self, seed):
        self.state = [seed & 0xFFFFFFFF]
        for i in range(1, 624):
            previous = self.state[i - 1]
            self.state.append((1812433253 * (previous ^ (previous >> 30)) + i) & 0xFFFFFFFF)
        self.index = 624

    def _twist(self):
        for i in range(624):
            y = (self.state[i] & 0x80000000) | (self.state[(i + 1) % 624] & 0x7FFFFFFF)
            value = self.state[(i + 397) % 624] ^ (y >> 1)
            if y & 1:
                value ^= 0x9908B0DF
            self.state[i] = value
        self.index = 0

    def next(self):
        if self.index >= 624:
            self._twist()
        y = self.state[self.index]
        self.index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        y ^= y >> 18
        return y


def test_pictures(count):
    """The first `count` test pictures of a run, each 128 x 128 values row by row."""
    generator = MT19937(0)
    pictures = []
    for _ in range(count):
        pixels = [0] * 16384
        for _ in range(2000):
            pixels[generator.next() >> 18] = 150
        pictures.append(pixels)
    return pictures
