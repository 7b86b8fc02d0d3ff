% REGCOSTTABLE  Cost table of a joint histogram under a metric code.
%
%   H = regcosttable()
%
%   Caller variables:
%     HISTOGRAM  single  joint histogram P, M x N (more dimensions unfold)
%     metric     double  1 conditional P/S(i), 7 log2 conditional,
%                        2 log2 (P*P/q), 3 P*P/q, 8 P/q, 6 log2 (P/q),
%                        5 log2 P; any other value gives an all-zero table.
%                        q = m2(j)*m1(i), S(i) the row sum. The logarithmic
%                        codes are shifted so that the smallest written
%                        value ends at its negative.
%     m1         single  row marginal (M elements; read by 2, 3, 6, 8)
%     m2         single  column marginal (N elements; read by 2, 3, 6, 8)
%
%   Result:
%     H  single, M x N; entries without data are 0.
