% REGPEAKSHIFT  Largest whole-voxel displacement per axis.
%
%   mt = regpeakshift()
%
%   Global variables:
%     XD, YD, ZD  single  displacement field (YD and ZD at least as long as XD)
%
%   Result:
%     mt  single 1 x 3: the largest floor(|d|) over each component; -1 where
%         no element was taken (NaN, infinite or of magnitude 2^31 or more
%         are passed over). Store it as double before regsamplehist reads it
%         as its search box.
