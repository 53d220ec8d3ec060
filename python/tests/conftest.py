"""A seeded generator for every test that draws: its seed is printed, and
KALDRIX_TEST_SEED repeats a run."""

import os
import random

import numpy as np
import pytest


@pytest.fixture
def rng(request):
    seed = int(os.environ.get("KALDRIX_TEST_SEED", random.randrange(2**32)))
    print(f"{request.node.name}: KALDRIX_TEST_SEED={seed}")
    return np.random.default_rng(seed)
