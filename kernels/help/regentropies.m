% REGENTROPIES  Mutual information and entropy ratio of a joint distribution.
%
%   R = regentropies(pm, pn, pmn)
%
%   Arguments (all single):
%     pm   distribution over the rows of pmn (at least M elements)
%     pn   distribution over the columns of pmn (at least N elements)
%     pmn  joint distribution, M x N
%
%   Result:
%     R  single 1 x 2: [Hm + Hn - Hmn, (Hm + Hn) / Hmn], entropies in bits.
%        When Hmn is 0 the second element is 0 and "wrn: Hmn=0." is printed.
%        Zero elements are skipped; a negative or NaN element gives NaN.
