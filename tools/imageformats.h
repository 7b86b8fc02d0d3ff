// The image formats the programs read and write: every image IO module of
// the installed ITK, registered by hand so that the order in which ITK asks
// them is ours. MetaImage is asked first; the formats that judge a file by
// its content rather than its name come last, DICOM the very last, so that
// none of them claims a file that a format of its name would read.
#ifndef IMAGEFORMATS_H
#define IMAGEFORMATS_H

#include "itkBMPImageIOFactory.h"
#include "itkBioRadImageIOFactory.h"
#include "itkBruker2dseqImageIOFactory.h"
#include "itkGDCMImageIOFactory.h"
#include "itkGE4ImageIOFactory.h"
#include "itkGE5ImageIOFactory.h"
#include "itkGEAdwImageIOFactory.h"
#include "itkGiplImageIOFactory.h"
#include "itkHDF5ImageIOFactory.h"
#include "itkJPEG2000ImageIOFactory.h"
#include "itkJPEGImageIOFactory.h"
#include "itkLSMImageIOFactory.h"
#include "itkMINCImageIOFactory.h"
#include "itkMRCImageIOFactory.h"
#include "itkMetaImageIOFactory.h"
#include "itkNiftiImageIOFactory.h"
#include "itkNrrdImageIOFactory.h"
#include "itkPNGImageIOFactory.h"
#include "itkSiemensVisionImageIOFactory.h"
#include "itkStimulateImageIOFactory.h"
#include "itkTIFFImageIOFactory.h"
#include "itkVTKImageIOFactory.h"

inline void registerImageFormats()
{
  // By name.
  itk::MetaImageIOFactory::RegisterOneFactory();
  itk::NiftiImageIOFactory::RegisterOneFactory();  // NIfTI and Analyze
  itk::NrrdImageIOFactory::RegisterOneFactory();
  itk::VTKImageIOFactory::RegisterOneFactory();
  itk::GiplImageIOFactory::RegisterOneFactory();
  itk::StimulateImageIOFactory::RegisterOneFactory();
  itk::HDF5ImageIOFactory::RegisterOneFactory();
  itk::MINCImageIOFactory::RegisterOneFactory();
  itk::MRCImageIOFactory::RegisterOneFactory();
  itk::PNGImageIOFactory::RegisterOneFactory();
  itk::JPEGImageIOFactory::RegisterOneFactory();
  itk::JPEG2000ImageIOFactory::RegisterOneFactory();
  itk::BMPImageIOFactory::RegisterOneFactory();
  itk::LSMImageIOFactory::RegisterOneFactory();  // a TIFF of its own suffix, before TIFF
  itk::TIFFImageIOFactory::RegisterOneFactory();
  itk::BioRadImageIOFactory::RegisterOneFactory();
  itk::Bruker2dseqImageIOFactory::RegisterOneFactory();
  // By content.
  itk::GE4ImageIOFactory::RegisterOneFactory();
  itk::GE5ImageIOFactory::RegisterOneFactory();
  itk::GEAdwImageIOFactory::RegisterOneFactory();
  itk::SiemensVisionImageIOFactory::RegisterOneFactory();
  itk::GDCMImageIOFactory::RegisterOneFactory();
}

#endif
