// particle
