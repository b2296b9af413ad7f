// c_array
