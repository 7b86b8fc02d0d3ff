function g = gaussian_impulse (dims, centre, sigma)
  % What an ideal Gaussian smoothing of standard deviation SIGMA voxels (one
  % value per axis, or one for all), of unit area along each axis, makes of
  % a unit impulse at voxel CENTRE (1-based) of a volume of size DIMS:
  % the product of the three sampled 1-D Gaussians, in double.
  sigma = sigma .* ones (1, 3);
  profile = @(axis) exp (-((1:dims(axis)) - centre(axis)).^2 / (2 * sigma(axis)^2)) ...
                    / (sqrt (2 * pi) * sigma(axis));
  g = profile (1)' .* profile (2) .* reshape (profile (3), 1, 1, []);
end
