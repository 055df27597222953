#!/usr/bin/python3
"""Writes data/matrix_cases.txt, the reference values of the matrix decomposition tests, computed in float64.

Matrices are built from known parts with numpy products in row-vector form (v' = v @ M, translation in row 3),
so the decomposition must give those parts back; the generator asserts that before writing a case.
Regenerate: /usr/bin/python3 renderer/frame_interp/tests/make_matrix_cases.py
"""
import os
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
rng = np.random.default_rng(115)
lines = []


def fmt(values):
    return " ".join(repr(float(v)) for v in np.ravel(values))


def rotation(q):
    x, y, z, w = q
    r = np.identity(4)
    r[:3, :3] = [[1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)],
                 [2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)],
                 [2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)]]
    return r


def compose(q, scale, skew, translation, perspective):
    s = np.diag([*scale, 1.0])
    # Row vectors go left to right: scale, then the XY, XZ and YZ shears, rotation, translation, perspective.
    hz = np.identity(4); hz[1, 0] = skew[2]
    hy = np.identity(4); hy[2, 0] = skew[1]
    hx = np.identity(4); hx[2, 1] = skew[0]
    t = np.identity(4); t[3, :3] = translation
    p = np.identity(4); p[:, 3] = perspective
    return s @ hz @ hy @ hx @ rotation(q) @ t @ p


def unit_quaternion():
    q = rng.normal(size=4)
    q /= np.linalg.norm(q)
    return q if q[3] > 0 else -q


def decompose_parts(m):
    """Graphics Gems II decomposition in row form; None when degenerate."""
    eps = 2.0 ** -23
    if abs(m[3, 3]) < eps:
        return None
    n = m / m[3, 3]
    p = n.copy(); p[:3, 3] = 0; p[3, 3] = 1
    if abs(np.linalg.det(p)) < eps:
        return None
    persp = np.array([0.0, 0, 0, 1])
    if np.any(np.abs(n[:3, 3]) >= eps):
        persp = n[:, 3] @ np.linalg.inv(p)
        n[:3, 3] = 0; n[3, 3] = 1
    rows = n[:3, :3].copy()
    scale, skew = np.zeros(3), np.zeros(3)
    scale[0] = np.linalg.norm(rows[0]); rows[0] /= scale[0]
    skew[2] = rows[0] @ rows[1]; rows[1] -= skew[2] * rows[0]
    scale[1] = np.linalg.norm(rows[1]); rows[1] /= scale[1]; skew[2] /= scale[1]
    skew[1] = rows[0] @ rows[2]; rows[2] -= skew[1] * rows[0]
    skew[0] = rows[1] @ rows[2]; rows[2] -= skew[0] * rows[1]
    scale[2] = np.linalg.norm(rows[2]); rows[2] /= scale[2]; skew[1] /= scale[2]; skew[0] /= scale[2]
    if rows[0] @ np.cross(rows[1], rows[2]) < 0:
        scale, rows = -scale, -rows
    # Quaternion of an orthonormal row-form rotation: solve from the full matrix rather than one branch.
    r = rows
    w = np.sqrt(max(0.0, 1 + r[0, 0] + r[1, 1] + r[2, 2])) / 2
    x = np.copysign(np.sqrt(max(0.0, 1 + r[0, 0] - r[1, 1] - r[2, 2])) / 2, r[1, 2] - r[2, 1])
    y = np.copysign(np.sqrt(max(0.0, 1 - r[0, 0] + r[1, 1] - r[2, 2])) / 2, r[2, 0] - r[0, 2])
    z = np.copysign(np.sqrt(max(0.0, 1 - r[0, 0] - r[1, 1] + r[2, 2])) / 2, r[0, 1] - r[1, 0])
    q = np.array([x, y, z, w])
    return q, scale, skew, n[3, :3].copy(), persp


def add_decompose(name, m, parts=None):
    got = decompose_parts(m)
    if got is None:
        lines.append(f"decompose {name} {fmt(m)} 0")
        return
    if parts is not None:
        for want, have in zip(parts, got):
            assert np.allclose(want, have, atol=1e-9), (name, want, have)
    assert np.allclose(compose(*got), m / m[3, 3], atol=1e-9), name
    lines.append(f"decompose {name} {fmt(m)} 1 " + " ".join(fmt(v) for v in got))


def affine_parts(mirror=False, skewed=True):
    q = unit_quaternion()
    scale = rng.uniform(0.5, 3.0, size=3) * (-1 if mirror else 1)
    skew = rng.uniform(-0.8, 0.8, size=3) if skewed else np.zeros(3)
    return q, scale, skew, rng.uniform(-50, 50, size=3), np.array([0.0, 0, 0, 1])


def decompose_cases():
    for i in range(6):
        parts = affine_parts()
        add_decompose(f"skewed{i}", compose(*parts), parts)
    for i in range(3):
        parts = affine_parts(mirror=True)
        add_decompose(f"mirrored{i}", compose(*parts), parts)
    parts = affine_parts()
    add_decompose("halved", compose(*parts) * 2.0, parts)
    persp = np.array([0.0, 0.0, -1.0, 1.0])
    add_decompose("perspective", compose([0, 0, 0, 1], [1, 1, 1], [0, 0, 0], [0, 0, 0], persp))
    m = compose(*affine_parts()); m[3, 3] = 0
    add_decompose("zero_w", m)
    m = compose(*affine_parts()); m[1, :3] = 0
    add_decompose("zero_row", m)
    m = np.identity(4); m[2, 3] = -1; m[3, 3] = 0
    add_decompose("projection_w0", m)


def blend_parts(a, b, t, spherical):
    qa, qb = a[0], b[0].copy()
    d = qa @ qb
    if d <= 0:
        qb, d = -qb, -d
    w = t
    if spherical:
        theta = np.arccos(np.clip(d, -1, 1))
        if np.sin(theta) != 0:
            w = np.sin(t * theta) / np.sin(theta)
    q = qa + w * (qb - qa)
    q /= np.linalg.norm(q)
    return (q, *[x + (y - x) * t for x, y in zip(a[1:], b[1:])])


def blend_cases():
    for i in range(4):
        a = affine_parts()
        b = list(affine_parts())
        if i == 1:
            b[0] = -a[0]  # opposite signs: the short way is no turn at all
        if i == 2:
            b[0] = a[0]
        for t in (0.0, 0.25, 0.5, 1.0):
            for spherical in (0, 1):
                m = compose(*blend_parts(a, b, t, spherical))
                lines.append(f"blend case{i} {fmt(compose(*a))} {fmt(compose(*b))} {t!r} {spherical} {fmt(m)}")


def view_proj_cases():
    for i in range(3):
        view = rotation(unit_quaternion())
        view[3, :3] = rng.uniform(-100, 100, size=3)
        proj = np.zeros((4, 4))
        proj[0, 0], proj[1, 1] = rng.uniform(0.5, 2.5, size=2)
        proj[2, 2], proj[3, 2] = rng.uniform(-1.2, -1.0), rng.uniform(-20, -1)
        proj[2, 3] = -1
        lines.append(f"viewproj case{i} {fmt(view @ proj)} {fmt(view)} {fmt(proj)}")


decompose_cases()
blend_cases()
view_proj_cases()
with open(os.path.join(HERE, "data", "matrix_cases.txt"), "w") as out:
    out.write("\n".join(lines) + "\n")
