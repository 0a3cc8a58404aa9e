# The analyses of a TORVALE_ADV run done the way an R user would do them, to time against
# the program on the same files (bench/compare_torvale_adv.sh runs both).
#
#   Rscript bench/torvale_adv_reference.R DIRECTORY [ROOT]
#
# DIRECTORY holds the files the benchmark writes (root "bench" unless ROOT is given): the
# weighted residuals and simulated values, the sensitivities, weights and parameter
# covariance at the non-optimal point, the mean true errors of the control file and the
# observation-error covariance matrix it names. The script reads them, forms the weighted
# sensitivities, the square root of the covariance (block by block) and G, the statistics EM,
# SLP and QINT with matrix algebra, simulates the sets as one matrix product through the
# factors of the hat matrix (R's own normal deviates: the timing, not the digits, is
# compared), sorts each set, and writes the mean and standard-deviation tables, the plot
# table, CED and its limits. It prints its own elapsed and processor times.
suppressPackageStartupMessages(library(Matrix))

args <- commandArgs(trailingOnly = TRUE)
if (length(args) < 1) stop("usage: Rscript torvale_adv_reference.R DIRECTORY [ROOT]")
setwd(args[1])
root <- if (length(args) >= 2) args[2] else "bench"
file_of <- function(ext) paste0(root, ext)
started <- proc.time()

# ---- reading ----

# The matrices of a text file in the COMPRESSEDMATRIX form ("position value" per entry, the
# exponent letter D or E), from line `from` on; a list of the sparse matrices.
read_compressed <- function(lines, from, count) {
  out <- vector("list", count)
  at <- from
  for (m in seq_len(count)) {
    while (!grepl("COMPRESSEDMATRIX", lines[at])) at <- at + 1
    dims <- scan(text = lines[at + 1], quiet = TRUE)
    nnz <- dims[1]; nr <- dims[2]; nc <- dims[3]
    entries <- if (nnz > 0) matrix(scan(text = gsub("D", "E", lines[(at + 2):(at + 1 + nnz)]), quiet = TRUE),
                                   ncol = 2, byrow = TRUE) else matrix(0, 0, 2)
    pos <- entries[, 1] - 1
    out[[m]] <- sparseMatrix(i = pos %% nr + 1, j = pos %/% nr + 1, x = entries[, 2], dims = c(nr, nc))
    at <- at + 2 + nnz
  }
  out
}

read_matrix_file <- function(name, count) {
  lines <- readLines(name)
  read_compressed(lines, 1, count)
}

ws <- read.table(file_of("._ws"), skip = 1, col.names = c("sim", "wres", "symbol", "name"))
ww <- read.table(file_of("._ww"), skip = 1, col.names = c("wsim", "wobs", "symbol", "name"))
E <- ws$wres
Y <- ww$wsim
names_all <- ww$name
n <- length(E)

su <- read.table(file_of("._init._su"), skip = 1)
supri <- if (file.exists(file_of("._init._supri"))) read.table(file_of("._init._supri"), skip = 1) else su[0, ]
X <- as.matrix(rbind(su[, -(1:2)], supri[, -(1:2)]))
p <- ncol(X)
V <- matrix(scan(file_of("._init._mv"), skip = 1, quiet = TRUE), p, p, byrow = TRUE)
cev <- as.numeric(sub('.*:"', "", readLines(file_of("._init._dm"))[1]))

wt <- read_matrix_file(file_of("._wt"), 2)
Wsqrt <- wt[[2]]
if (file.exists(file_of("._wtpri"))) Wsqrt <- bdiag(Wsqrt, read_matrix_file(file_of("._wtpri"), 2)[[2]])
Wsqrt <- as(Wsqrt, "CsparseMatrix")

control <- readLines(file_of(".tvadv"))
first <- grep("MTENAME", control) + 1
last <- grep("END MEAN_TRUE_ERROR", control) - 1
mte <- read.table(text = control[first:last], col.names = c("name", "value"))
ET <- numeric(n)
ET[match(tolower(mte$name), tolower(names_all))] <- mte$value
nsets <- as.integer(sub(".*NSETS=([0-9]+).*", "\\1", grep("NSETS=", control, value = TRUE)[1]))
vobs_file <- sub(".*MATRIXFILE=", "", grep("MATRIXFILE=", control, value = TRUE)[1])
VOBS <- read_matrix_file(vobs_file, 1)[[1]]
read_done <- proc.time()

# ---- the analysis ----

XW <- as.matrix(Wsqrt %*% X)
ETW <- as.vector(Wsqrt %*% ET)

# Symmetric square root of VOBS, one diagonal block at a time (a block closes at the column
# where the lowest stored row of the columns so far ends).
low <- as(VOBS, "CsparseMatrix")
last_row <- sapply(seq_len(n), function(j) {
  rows <- low@i[(low@p[j] + 1):low@p[j + 1]] + 1
  if (length(rows) == 0) j else max(rows, j)
})
ends <- which(cummax(last_row) == seq_len(n))
starts <- c(1, head(ends, -1) + 1)
blocks <- lapply(seq_along(ends), function(b) {
  idx <- starts[b]:ends[b]
  e <- eigen(as.matrix(VOBS[idx, idx]), symmetric = TRUE)
  e$vectors %*% (sqrt(e$values) * t(e$vectors))
})
G <- as(bdiag(blocks) %*% Wsqrt, "CsparseMatrix")

# Hat matrix through its factors: R z = XW (V XW' z) / CEV.
Tm <- V %*% t(XW) / cev
q <- XW %*% (Tm %*% E)
sswr <- sum(E^2)
em <- mean(E)
slp <- sum((E - em) * (Y - mean(Y))) / sum((Y - mean(Y))^2)
qint <- sum(q^2)
ord <- order(E)
E_ordered <- E[ord]
P <- ((1:n) - 0.5) / n
NS <- qnorm(P)

sd_err <- sqrt(sswr / (n - p))
set.seed(104857)
Z <- matrix(rnorm(n * nsets), n, nsets) * sd_err
Z <- as.matrix(G %*% Z) + ETW
D <- Z - XW %*% (Tm %*% Z)
D <- apply(D, 2, sort)
means <- rowMeans(D)
sds <- sqrt(rowSums((D - means)^2) / (nsets - 1))
r2 <- sort(as.vector(cor(D, means))^2)
limits <- sqrt(r2[floor(nsets * c(0.99, 0.95, 0.90))])
r2obs <- cor(E_ordered, means)^2
j <- which(r2 > r2obs)
prob <- (if (length(j) > 0) j[1] else nsets) / nsets
ced <- sqrt(r2obs)

# ---- the tables ----

listing <- file(file_of(".R_listing"), "w")
writeLines(sprintf("EM %12.4E SLP %12.4E QINT %12.4E SSWR %12.4E", em, slp, qint, sswr), listing)
table_lines <- function(values) sprintf("   %4d   %-20s   %11.5G   %11.5G", 1:n, names_all[ord], values, 100 * P)
writeLines(table_lines(E_ordered), listing)
writeLines(table_lines(means), listing)
writeLines(table_lines(sds), listing)
writeLines(sprintf("CED %11.5G PROB %11.5G CL99 %11.5G CL95 %11.5G CL90 %11.5G", ced, prob, limits[1], limits[2],
                   limits[3]), listing)
close(listing)
write.table(data.frame(E_ordered, means, sds, 2 * sds, 100 * P, NS, substr(names_all[ord], 1, 12), ws$symbol[ord]),
            file_of(".R_rdadv"), row.names = FALSE, col.names = FALSE, quote = FALSE)
done <- proc.time()

cat(sprintf("R reference: %d observations and prior items, %d parameters, %d sets\n", n, p, nsets))
cat(sprintf("  reading   %.2f s elapsed, %.2f s processor\n", (read_done - started)[["elapsed"]],
            sum((read_done - started)[c("user.self", "sys.self")])))
cat(sprintf("  analysis  %.2f s elapsed, %.2f s processor\n", (done - read_done)[["elapsed"]],
            sum((done - read_done)[c("user.self", "sys.self")])))
cat(sprintf("  CED %.5f  PROB %.5f  QINT %.4E\n", ced, prob, qint))
