// The symmetric eigen-kernel of lib/matrices (internal to the folder): Householder reduction
// to tridiagonal form and the QL iteration with implicit shifts, on column-major dense
// arrays with a leading dimension.
#pragma once

// Householder reduction of the symmetric n x n matrix a (leading dimension ld; its lower
// triangle is read) with the transformations accumulated in a: on return a holds the
// orthogonal matrix of the reduction, d the diagonal and e the subdiagonal (e(i) between rows
// i-1 and i, e(1) = 0). When a is a diagonal block of a larger matrix, `first` is the number
// of its first row there (1 for a whole matrix): the first step is skipped for row 2 of the
// whole matrix only. A matrix with elements near the largest double is reduced at a smaller
// scale, so that no sum of the reduction overflows.
void tridiagonalize(double* a, int n, int ld, int first, double* d, double* e);

struct QlOutcome {
    int slow = 0;          // eigenvalues that needed more than `slow_after` iterations
    bool gave_up = false;  // an eigenvalue reached `give_up_after` iterations unconverged
};

// QL iteration with implicit shifts on the tridiagonal d, e (n elements, e already shifted
// down: e(i) between rows i and i+1, e(n) = 0); the rotations are applied to the n columns of
// z (leading dimension ld, `rows` rows). Eigenvalue l is abandoned, and the whole iteration
// with it, when it has had `give_up_after` iterations without converging. A matrix with
// elements near the largest double is iterated at a smaller scale, so that no sum of the
// iteration overflows.
QlOutcome ql_iterate(double* d, double* e, double* z, int n, int ld, int rows, int slow_after, int give_up_after);
