# The influence analysis of the TORVALE benchmark case as an R user would run it: read the
# data-exchange files of the fit (root name as the first argument, default "bench"), fit the
# same weighted regression with lm, then leverage, Cook's D and DFBETAS with hatvalues,
# cooks.distance and dfbetas. Prints the time of each stage and the total on one line each.
#
#   Rscript bench/torvale_reference.R [root]
args <- commandArgs(trailingOnly = TRUE)
root <- if (length(args) >= 1) args[1] else "bench"

t0 <- proc.time()[["elapsed"]]

# Sensitivities: a quoted heading, then name, plot symbol and one column per parameter.
su <- read.table(paste0(root, "._su"), skip = 1, header = FALSE, stringsAsFactors = FALSE)
X <- as.matrix(su[, -(1:2)])
n <- nrow(X)

# Weights: the first matrix of the file (W, compressed: count, order, order, then one
# column-major index and value per record, with D exponents).
wt <- readLines(paste0(root, "._wt"))
count <- scan(text = wt[3], quiet = TRUE)[1]
entries <- read.table(text = gsub("D", "E", wt[4:(3 + count)], fixed = TRUE))
W <- numeric(n)
diagonal <- (entries[[1]] - 1) %% (n + 1) == 0
if (!all(diagonal)) stop("the benchmark case has diagonal weights")
W[(entries[[1]] - 1) %/% (n + 1) + 1] <- entries[[2]]

# Observed values: the weighted observed values divided by the square root of the weights.
ww <- read.table(paste0(root, "._ww"), skip = 1, header = FALSE, stringsAsFactors = FALSE)
y <- ww[[2]] / sqrt(W)

t1 <- proc.time()[["elapsed"]]
fit <- lm(y ~ X - 1, weights = W)
t2 <- proc.time()[["elapsed"]]
h <- hatvalues(fit)
d <- cooks.distance(fit)
b <- dfbetas(fit)
t3 <- proc.time()[["elapsed"]]

cat(sprintf("R reading files          %8.3f s\n", t1 - t0))
cat(sprintf("R lm fit                 %8.3f s\n", t2 - t1))
cat(sprintf("R hatvalues+cooks+dfbetas %7.3f s\n", t3 - t2))
cat(sprintf("R total                  %8.3f s\n", t3 - t0))
cat(sprintf("R check: n %d, p %d, max leverage %.6g, max Cook's D %.6g, max |DFBETAS| %.6g\n",
            n, ncol(X), max(h), max(d), max(abs(b))))
